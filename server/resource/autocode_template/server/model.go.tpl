// Package {{.Package}}: the {{.Description}} record.
package {{.Package}}

import (
	"server/global"
{{- if .HasTimer}}
	"time"
{{- end}}
{{- if .NeedJSON}}
	"gorm.io/datatypes"
{{- end}}
)

// {{.StructName}} {{.Description}}
type {{.StructName}} struct {
	global.KVZ_MODEL
{{- range .Fields}}
{{- if eq .FieldType "pictures" "file"}}
	{{.FieldName}} datatypes.JSON `json:"{{.FieldJson}}" form:"{{.FieldJson}}" gorm:"column:{{.ColumnName}};comment:{{.Comment}};"`
{{- else if eq .FieldType "time.Time"}}
	{{.FieldName}} *time.Time `json:"{{.FieldJson}}" form:"{{.FieldJson}}" gorm:"column:{{.ColumnName}};comment:{{.Comment}};"`
{{- else if eq .FieldType "picture" "richtext"}}
	{{.FieldName}} string `json:"{{.FieldJson}}" form:"{{.FieldJson}}" gorm:"column:{{.ColumnName}};comment:{{.Comment}};"`
{{- else}}
	{{.FieldName}} *{{.FieldType}} `json:"{{.FieldJson}}" form:"{{.FieldJson}}" gorm:"column:{{.ColumnName}};comment:{{.Comment}};{{if .DataTypeLong}}size:{{.DataTypeLong}};{{end}}"`
{{- end}}
{{- end}}
}

{{if .TableName}}
// TableName {{.Description}}
func ({{.StructName}}) TableName() string {
	return "{{.TableName}}"
}
{{end}}
