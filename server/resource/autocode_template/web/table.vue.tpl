<template>
  <div>
    <div class="table-box">
      <el-table ref="multipleTable" :data="tableData" row-key="ID" @selection-change="handleSelectionChange"{{if .NeedSort}} @sort-change="sortChange"{{end}}>
        <el-table-column type="selection" width="55" />
        <el-table-column align="left" label="日期" width="180">
          <template #default="scope">{{"{{"}} formatDate(scope.row.CreatedAt) {{"}}"}}</template>
        </el-table-column>
{{- range .Fields}}
        <el-table-column {{if .Sort}}sortable {{end}}align="left" label="{{.FieldDesc}}" prop="{{.FieldJson}}" width="120" />
{{- end}}
      </el-table>
      <el-pagination :current-page="page" :page-size="pageSize" :total="total" @current-change="handleCurrentChange" />
    </div>
  </div>
</template>

<script setup>
import { delete{{.StructName}}, delete{{.StructName}}ByIds, get{{.StructName}}List } from '@/api/{{.PackageName}}'
import { formatDate } from '@/utils/format'
import { ref } from 'vue'

defineOptions({ name: '{{.StructName}}' })

const page = ref(1)
const total = ref(0)
const pageSize = ref(10)
const tableData = ref([])
const searchInfo = ref({})
const multipleSelection = ref([])

const getTableData = async () => {
  const table = await get{{.StructName}}List({ page: page.value, pageSize: pageSize.value, ...searchInfo.value })
  if (table.code === 0) {
    tableData.value = table.data.list
    total.value = table.data.total
  }
}
getTableData()

const handleSelectionChange = (val) => { multipleSelection.value = val }
const handleCurrentChange = (val) => { page.value = val; getTableData() }
{{- if .NeedSort}}
const sortChange = ({ prop, order }) => { searchInfo.value.sort = prop; searchInfo.value.order = order; getTableData() }
{{- end}}

const deleteRow = async (row) => { await delete{{.StructName}}({ ID: row.ID }); getTableData() }
const deleteRows = async () => {
  const ids = multipleSelection.value.map((item) => item.ID)
  await delete{{.StructName}}ByIds({ ids })
  getTableData()
}
export { deleteRow, deleteRows }
</script>
