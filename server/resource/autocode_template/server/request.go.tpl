package request

import (
	"server/model/common/request"
	"server/model/{{.Package}}"
	"time"
)

type {{.StructName}}Search struct {
	{{.Package}}.{{.StructName}}
	StartCreatedAt *time.Time `json:"startCreatedAt" form:"startCreatedAt"`
	EndCreatedAt   *time.Time `json:"endCreatedAt" form:"endCreatedAt"`
{{- range .Fields}}
{{- if or (eq .FieldSearchType "BETWEEN") (eq .FieldSearchType "NOT BETWEEN")}}
	Start{{.FieldName}} *{{.FieldType}} `json:"start{{.FieldName}}" form:"start{{.FieldName}}"`
	End{{.FieldName}}   *{{.FieldType}} `json:"end{{.FieldName}}" form:"end{{.FieldName}}"`
{{- end}}
{{- end}}
	request.PageInfo
{{- if .NeedSort}}
	Sort  string `json:"sort" form:"sort"`
	Order string `json:"order" form:"order"`
{{- end}}
}
