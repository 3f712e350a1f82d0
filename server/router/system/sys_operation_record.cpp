// Routes of the operation records; they are not recorded themselves.
#include "api/v1/system/sys_operation_record.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSysOperationRecordRouter(Group* r) {
  static v1::system::OperationRecordApi api;
  Group* g = r->Group("sysOperationRecord");
  g->POST("createSysOperationRecord", [](http::Context& c) { api.CreateSysOperationRecord(c); });
  g->DELETE("deleteSysOperationRecord", [](http::Context& c) { api.DeleteSysOperationRecord(c); });
  g->DELETE("deleteSysOperationRecordByIds", [](http::Context& c) { api.DeleteSysOperationRecordByIds(c); });
  g->GET("findSysOperationRecord", [](http::Context& c) { api.FindSysOperationRecord(c); });
  g->GET("getSysOperationRecordList", [](http::Context& c) { api.GetSysOperationRecordList(c); });
  return g;
}

}  // namespace kvz::router_app
