package request

import (
	"server/model/common/request"
	"server/model/{{.Package}}"
{{- if .HasTimer}}
	"time"
{{- end}}
)

type {{.StructName}}Search struct {
	{{.Package}}.{{.StructName}}
	StartCreatedAt *time.Time `json:"startCreatedAt" form:"startCreatedAt"`
	EndCreatedAt   *time.Time `json:"endCreatedAt" form:"endCreatedAt"`
	request.PageInfo
{{- if .NeedSort}}
	Sort  string `json:"sort" form:"sort"`
	Order string `json:"order" form:"order"`
{{- end}}
}
