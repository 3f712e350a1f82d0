代码解压后把 server 下的文件放到服务端源码的对应包中, web 下的文件放到前端源码的对应位置:
server/{{.PackageName}}/api      -> api/v1/{{.Package}}
server/{{.PackageName}}/model    -> model/{{.Package}}
server/{{.PackageName}}/request  -> model/{{.Package}}/request
server/{{.PackageName}}/router   -> router/{{.Package}}
server/{{.PackageName}}/service  -> service/{{.Package}}
web/{{.PackageName}}/api         -> src/api
web/{{.PackageName}}/form        -> src/view/{{.PackageName}}
web/{{.PackageName}}/table       -> src/view/{{.PackageName}}
然后在 initialize/gorm.go 中注册 {{.Package}}.{{.StructName}}, 在 initialize/router.go 中调用 Init{{.StructName}}Router.
