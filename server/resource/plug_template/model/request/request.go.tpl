package request
{{- if .HasRequest}}

// {{.PlugName}}Request 插件接口的请求
type {{.PlugName}}Request struct {
{{- range .Request}}
	{{.Key}} {{.Type}} `json:"{{.Key}}" form:"{{.Key}}"` // {{.Desc}}
{{- end}}
}
{{- end}}
