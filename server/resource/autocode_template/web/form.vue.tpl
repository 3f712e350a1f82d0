<template>
  <div class="form-box">
    <el-form ref="elFormRef" :model="formData" label-position="right" :rules="rule" label-width="80px">
{{- range .Fields}}
      <el-form-item label="{{.FieldDesc}}:" prop="{{.FieldJson}}">
{{- if eq .FieldType "bool"}}
        <el-switch v-model="formData.{{.FieldJson}}" />
{{- else if eq .FieldType "time.Time"}}
        <el-date-picker v-model="formData.{{.FieldJson}}" type="date" placeholder="选择日期" :clearable="{{.Clearable}}" />
{{- else if .DictType}}
        <el-select v-model="formData.{{.FieldJson}}" placeholder="请选择" :clearable="{{.Clearable}}">
          <el-option v-for="(item, key) in {{.DictType}}Options" :key="key" :label="item.label" :value="item.value" />
        </el-select>
{{- else}}
        <el-input v-model="formData.{{.FieldJson}}" :clearable="{{.Clearable}}" placeholder="请输入" />
{{- end}}
      </el-form-item>
{{- end}}
      <el-form-item>
        <el-button type="primary" @click="save">保存</el-button>
      </el-form-item>
    </el-form>
  </div>
</template>

<script setup>
import { create{{.StructName}}, update{{.StructName}}, find{{.StructName}} } from '@/api/{{.PackageName}}'
import { ref, reactive } from 'vue'

defineOptions({ name: '{{.StructName}}Form' })

const formData = ref({
{{- range .Fields}}
  {{.FieldJson}}: {{if eq .FieldType "bool"}}false{{else if eq .FieldType "int" "float64"}}0{{else if eq .FieldType "time.Time"}}new Date(){{else}}''{{end}},
{{- end}}
})

const rule = reactive({
{{- range .Fields}}
{{- if .Require}}
  {{.FieldJson}}: [{ required: true, message: '{{.ErrorText}}', trigger: ['input', 'blur'] }],
{{- end}}
{{- end}}
})

const elFormRef = ref()
const type = ref('create')

const save = async () => {
  elFormRef.value?.validate(async (valid) => {
    if (!valid) return
    const res = type.value === 'create' ? await create{{.StructName}}(formData.value) : await update{{.StructName}}(formData.value)
    return res
  })
}

export { find{{.StructName}} }
</script>
