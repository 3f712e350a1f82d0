package {{.Snake}}

import (
	"server/plugin/{{.Snake}}/config"
	"server/plugin/{{.Snake}}/global"
	"server/plugin/{{.Snake}}/router"

	"github.com/gin-gonic/gin"
)

type {{.PlugName}}Plugin struct{}

// Create{{.PlugName}}Plug 创建插件实例, cfg 为插件的全局配置
func Create{{.PlugName}}Plug(cfg config.{{.PlugName}}) *{{.PlugName}}Plugin {
	*global.GlobalConfig = cfg
	return &{{.PlugName}}Plugin{}
}

// Register 注册插件的路由
func (*{{.PlugName}}Plugin) Register(group *gin.RouterGroup) {
	router.RouterGroupApp.Init{{.PlugName}}Router(group)
}

// RouterPath 插件路由组的名称
func (*{{.PlugName}}Plugin) RouterPath() string {
	return "{{.RouterGroup}}"
}
