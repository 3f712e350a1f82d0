package router

import (
	"server/plugin/{{.Snake}}/api"

	"github.com/gin-gonic/gin"
)

type {{.PlugName}}Router struct{}

// Init{{.PlugName}}Router 注册插件的路由
func (s *{{.PlugName}}Router) Init{{.PlugName}}Router(Router *gin.RouterGroup) {
	plugApi := api.ApiGroupApp.{{.PlugName}}Api
	{
		Router.POST("routerName", plugApi.ApiName)
	}
}
