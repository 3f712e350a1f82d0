package response
{{- if .HasResponse}}

// {{.PlugName}}Response 插件接口的回复
type {{.PlugName}}Response struct {
{{- range .Response}}
	{{.Key}} {{.Type}} `json:"{{.Key}}"` // {{.Desc}}
{{- end}}
}
{{- end}}
