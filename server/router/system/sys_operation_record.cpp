// Routes of the operation records; they are not recorded themselves.
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_operation_record.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSysOperationRecordRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using model::system::SysOperationRecord;
  using Api = v1::system::OperationRecordApi;
  // Built on the first call and kept for the program's life, so the handler pointer stays valid.
  static Api api;
  // One group and no record handler, so even the deletes below go unrecorded.
  Group* g = r->Group("sysOperationRecord");
  POST<Json<SysOperationRecord>>(g, "createSysOperationRecord", &Api::CreateSysOperationRecord, &api);
  DELETE<Json<SysOperationRecord>>(g, "deleteSysOperationRecord", &Api::DeleteSysOperationRecord, &api);
  // Removes several records at once from an IdsReq body; no Verify step is declared.
  DELETE<Json<request::IdsReq>>(g, "deleteSysOperationRecordByIds", &Api::DeleteSysOperationRecordByIds, &api);
  // A single record is found by the ID in the query, checked with IdVerify.
  GET<Query<SysOperationRecord, Verify<&utils::IdVerify>>>(g, "findSysOperationRecord", &Api::FindSysOperationRecord,
                                                          &api);
  // The list declares no PageInfoVerify; only the kOperationRecordListKeys filter.
  GET<Query<request::SysOperationRecordSearch, Filters<&v1::kOperationRecordListKeys>>>(g, "getSysOperationRecordList", &Api::GetSysOperationRecordList, &api);
  return g;
}

}  // namespace kvz::router_app
