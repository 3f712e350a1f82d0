package service
{{- if .NeedModel}}

import (
{{- if .HasRequest}}
	"server/plugin/{{.Snake}}/model/request"
{{- end}}
{{- if .HasResponse}}
	"server/plugin/{{.Snake}}/model/response"
{{- end}}
)
{{- end}}

type {{.PlugName}}Service struct{}

// PlugService 插件的业务逻辑
func (e *{{.PlugName}}Service) PlugService({{if .HasRequest}}req request.{{.PlugName}}Request{{end}}) ({{if .HasResponse}}res response.{{.PlugName}}Response, {{end}}err error) {
	// 在这里写插件的业务逻辑
	return {{if .HasResponse}}res, {{end}}nil
}
