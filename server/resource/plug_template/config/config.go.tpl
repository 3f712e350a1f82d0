package config

// {{.PlugName}} 插件的全局配置
type {{.PlugName}} struct {
{{- range .Global}}
	{{.Key}} {{.Type}} `mapstructure:"{{.Key}}" json:"{{.Key}}" yaml:"{{.Key}}"` // {{.Desc}}
{{- end}}
}
