// Routes of the dictionary entries: the writes are recorded as operations,
// the reads are not.
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_dictionary_detail.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSysDictionaryDetailRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using model::system::SysDictionaryDetail;
  using Api = v1::system::DictionaryDetailApi;
  // Built on the first call and kept for the program's life, so the routes' pointer to it stays
  // valid.
  static Api api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  // Writes and reads share the prefix sysDictionaryDetail; only the writes group receives the
  // record handler.
  Group* writes = r->Group("sysDictionaryDetail", {record});
  Group* reads = r->Group("sysDictionaryDetail");
  POST<Json<SysDictionaryDetail>>(writes, "createSysDictionaryDetail", &Api::CreateSysDictionaryDetail, &api);
  DELETE<Json<SysDictionaryDetail>>(writes, "deleteSysDictionaryDetail", &Api::DeleteSysDictionaryDetail, &api);
  PUT<Json<SysDictionaryDetail>>(writes, "updateSysDictionaryDetail", &Api::UpdateSysDictionaryDetail, &api);
  // Only this find route declares a check: IdVerify on the entry's ID; the three writes decode the
  // body without one.
  GET<Query<SysDictionaryDetail, Verify<&utils::IdVerify>>>(reads, "findSysDictionaryDetail",
                                                           &Api::FindSysDictionaryDetail, &api);
  // Unlike the dictionary list, this list declares no PageInfoVerify, so its page numbers reach
  // the handler unchecked; only the kDictionaryDetailListKeys filter is declared.
  GET<Query<request::SysDictionaryDetailSearch, Filters<&v1::kDictionaryDetailListKeys>>>(reads, "getSysDictionaryDetailList", &Api::GetSysDictionaryDetailList,
                                                 &api);
  // Returns the recorded group; the reads group is reached only through r.
  return writes;
}

}  // namespace kvz::router_app
