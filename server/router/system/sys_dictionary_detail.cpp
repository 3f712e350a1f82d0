// Routes of the dictionary entries: the writes are recorded as operations,
// the reads are not.
#include "api/v1/system/sys_dictionary_detail.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSysDictionaryDetailRouter(Group* r) {
  static v1::system::DictionaryDetailApi api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  Group* writes = r->Group("sysDictionaryDetail", {record});
  Group* reads = r->Group("sysDictionaryDetail");
  writes->POST("createSysDictionaryDetail", [](http::Context& c) { api.CreateSysDictionaryDetail(c); });
  writes->DELETE("deleteSysDictionaryDetail", [](http::Context& c) { api.DeleteSysDictionaryDetail(c); });
  writes->PUT("updateSysDictionaryDetail", [](http::Context& c) { api.UpdateSysDictionaryDetail(c); });
  reads->GET("findSysDictionaryDetail", [](http::Context& c) { api.FindSysDictionaryDetail(c); });
  reads->GET("getSysDictionaryDetailList", [](http::Context& c) { api.GetSysDictionaryDetailList(c); });
  return writes;
}

}  // namespace kvz::router_app
