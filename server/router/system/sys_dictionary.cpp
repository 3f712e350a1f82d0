// Routes of the dictionaries: the writes are recorded as operations, the
// reads are not.
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_dictionary.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSysDictionaryRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using model::system::SysDictionary;
  using Search = request::SysDictionarySearch;
  using Api = v1::system::DictionaryApi;
  // Built on the first call and kept for the program's life, so the handler pointer stays valid if
  // the router is initialised again.
  static Api api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  // Writes and reads share the prefix sysDictionary; the record handler is given to the writes
  // group alone.
  Group* writes = r->Group("sysDictionary", {record});
  Group* reads = r->Group("sysDictionary");
  POST<Json<SysDictionary>>(writes, "createSysDictionary", &Api::CreateSysDictionary, &api);
  DELETE<Json<SysDictionary>>(writes, "deleteSysDictionary", &Api::DeleteSysDictionary, &api);
  PUT<Json<SysDictionary>>(writes, "updateSysDictionary", &Api::UpdateSysDictionary, &api);
  GET<Query<SysDictionary>>(reads, "findSysDictionary", &Api::FindSysDictionary, &api);
  // PageInfoVerify runs on the nested PageInfo member only, so the page numbers are checked while
  // the other search fields are not.
  GET<Query<Search, VerifyAt<&Search::PageInfo, &utils::PageInfoVerify>, Filters<&v1::kDictionaryListKeys>>>(reads, "getSysDictionaryList",
                                                                          &Api::GetSysDictionaryList, &api);
  // Returns the recorded group; the reads group is reached only through r.
  return writes;
}

}  // namespace kvz::router_app
