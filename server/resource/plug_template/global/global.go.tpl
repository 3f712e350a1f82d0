package global

import "server/plugin/{{.Snake}}/config"

// GlobalConfig 插件的全局配置, 由 Create{{.PlugName}}Plug 填写
var GlobalConfig = new(config.{{.PlugName}})
