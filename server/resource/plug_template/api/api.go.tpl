package api

import (
	"server/model/common/response"
{{- if .HasRequest}}
	"server/plugin/{{.Snake}}/model/request"
{{- end}}
	"server/plugin/{{.Snake}}/service"

	"github.com/gin-gonic/gin"
)

type {{.PlugName}}Api struct{}

// ApiName 插件的接口
func (p *{{.PlugName}}Api) ApiName(c *gin.Context) {
{{- if .HasRequest}}
	var plug request.{{.PlugName}}Request
	if err := c.ShouldBindJSON(&plug); err != nil {
		response.FailWithMessage(err.Error(), c)
		return
	}
{{- end}}
	{{if .HasResponse}}res, {{end}}err := service.ServiceGroupApp.PlugService({{if .HasRequest}}plug{{end}})
	if err != nil {
		response.FailWithMessage("失败", c)
		return
	}
{{- if .HasResponse}}
	response.OkWithDetailed(res, "成功", c)
{{- else}}
	response.Ok(c)
{{- end}}
}
