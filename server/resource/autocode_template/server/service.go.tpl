package {{.Package}}

import (
	"server/global"
	"server/model/common/request"
	"server/model/{{.Package}}"
	{{.Package}}Req "server/model/{{.Package}}/request"
)

type {{.StructName}}Service struct{}

// Create{{.StructName}} 创建{{.Description}}记录
func ({{.Abbreviation}}Service *{{.StructName}}Service) Create{{.StructName}}({{.Abbreviation}} *{{.Package}}.{{.StructName}}) (err error) {
	err = global.{{if .BusinessDB}}MustGetGlobalDBByDBName("{{.BusinessDB}}"){{else}}KVZ_DB{{end}}.Create({{.Abbreviation}}).Error
	return err
}

// Delete{{.StructName}} 删除{{.Description}}记录
func ({{.Abbreviation}}Service *{{.StructName}}Service) Delete{{.StructName}}({{.Abbreviation}} {{.Package}}.{{.StructName}}) (err error) {
	err = global.{{if .BusinessDB}}MustGetGlobalDBByDBName("{{.BusinessDB}}"){{else}}KVZ_DB{{end}}.Delete(&{{.Abbreviation}}).Error
	return err
}

// Delete{{.StructName}}ByIds 批量删除{{.Description}}记录
func ({{.Abbreviation}}Service *{{.StructName}}Service) Delete{{.StructName}}ByIds(ids request.IdsReq) (err error) {
	err = global.{{if .BusinessDB}}MustGetGlobalDBByDBName("{{.BusinessDB}}"){{else}}KVZ_DB{{end}}.Delete(&[]{{.Package}}.{{.StructName}}{}, "id in ?", ids.Ids).Error
	return err
}

// Update{{.StructName}} 更新{{.Description}}记录
func ({{.Abbreviation}}Service *{{.StructName}}Service) Update{{.StructName}}({{.Abbreviation}} {{.Package}}.{{.StructName}}) (err error) {
	err = global.{{if .BusinessDB}}MustGetGlobalDBByDBName("{{.BusinessDB}}"){{else}}KVZ_DB{{end}}.Save(&{{.Abbreviation}}).Error
	return err
}

// Get{{.StructName}} 根据id获取{{.Description}}记录
func ({{.Abbreviation}}Service *{{.StructName}}Service) Get{{.StructName}}(id uint) ({{.Abbreviation}} {{.Package}}.{{.StructName}}, err error) {
	err = global.{{if .BusinessDB}}MustGetGlobalDBByDBName("{{.BusinessDB}}"){{else}}KVZ_DB{{end}}.Where("id = ?", id).First(&{{.Abbreviation}}).Error
	return
}

// Get{{.StructName}}InfoList 分页获取{{.Description}}记录
func ({{.Abbreviation}}Service *{{.StructName}}Service) Get{{.StructName}}InfoList(info {{.Package}}Req.{{.StructName}}Search) (list []{{.Package}}.{{.StructName}}, total int64, err error) {
	limit := info.PageSize
	offset := info.PageSize * (info.Page - 1)
	db := global.{{if .BusinessDB}}MustGetGlobalDBByDBName("{{.BusinessDB}}"){{else}}KVZ_DB{{end}}.Model(&{{.Package}}.{{.StructName}}{})
	if info.StartCreatedAt != nil && info.EndCreatedAt != nil {
		db = db.Where("created_at BETWEEN ? AND ?", info.StartCreatedAt, info.EndCreatedAt)
	}
{{- range .Fields}}
{{- if .FieldSearchType}}
{{- if eq .FieldSearchType "LIKE"}}
	if info.{{.FieldName}} != nil && *info.{{.FieldName}} != "" {
		db = db.Where("{{.ColumnName}} LIKE ?", "%"+*info.{{.FieldName}}+"%")
	}
{{- else if or (eq .FieldSearchType "BETWEEN") (eq .FieldSearchType "NOT BETWEEN")}}
	if info.Start{{.FieldName}} != nil && info.End{{.FieldName}} != nil {
		db = db.Where("{{.ColumnName}} {{.FieldSearchType}} ? AND ?", info.Start{{.FieldName}}, info.End{{.FieldName}})
	}
{{- else}}
	if info.{{.FieldName}} != nil {
		db = db.Where("{{.ColumnName}} {{.FieldSearchType}} ?", info.{{.FieldName}})
	}
{{- end}}
{{- end}}
{{- end}}
	err = db.Count(&total).Error
	if err != nil {
		return
	}
	if limit != 0 {
		db = db.Limit(limit).Offset(offset)
	}
	err = db.Find(&list).Error
	return list, total, err
}
