import service from '@/utils/request'

// 创建{{.Description}}
export const create{{.StructName}} = (data) => service({ url: '/{{.Abbreviation}}/create{{.StructName}}', method: 'post', data })

// 删除{{.Description}}
export const delete{{.StructName}} = (data) => service({ url: '/{{.Abbreviation}}/delete{{.StructName}}', method: 'delete', data })

// 批量删除{{.Description}}
export const delete{{.StructName}}ByIds = (data) => service({ url: '/{{.Abbreviation}}/delete{{.StructName}}ByIds', method: 'delete', data })

// 更新{{.Description}}
export const update{{.StructName}} = (data) => service({ url: '/{{.Abbreviation}}/update{{.StructName}}', method: 'put', data })

// 用id查询{{.Description}}
export const find{{.StructName}} = (params) => service({ url: '/{{.Abbreviation}}/find{{.StructName}}', method: 'get', params })

// 分页获取{{.Description}}列表
export const get{{.StructName}}List = (params) => service({ url: '/{{.Abbreviation}}/get{{.StructName}}List', method: 'get', params })
