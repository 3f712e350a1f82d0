// Routes of the dictionaries: the writes are recorded as operations, the
// reads are not.
#include "api/v1/system/sys_dictionary.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSysDictionaryRouter(Group* r) {
  static v1::system::DictionaryApi api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  Group* writes = r->Group("sysDictionary", {record});
  Group* reads = r->Group("sysDictionary");
  writes->POST("createSysDictionary", [](http::Context& c) { api.CreateSysDictionary(c); });
  writes->DELETE("deleteSysDictionary", [](http::Context& c) { api.DeleteSysDictionary(c); });
  writes->PUT("updateSysDictionary", [](http::Context& c) { api.UpdateSysDictionary(c); });
  reads->GET("findSysDictionary", [](http::Context& c) { api.FindSysDictionary(c); });
  reads->GET("getSysDictionaryList", [](http::Context& c) { api.GetSysDictionaryList(c); });
  return writes;
}

}  // namespace kvz::router_app
