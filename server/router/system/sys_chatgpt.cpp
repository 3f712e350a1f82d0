// The SQL assistant's routes: the key's life cycle and the question, each
// written to the operation record (which masks the key's value).
#include "api/v1/system/sys_chatgpt.h"
#include "core/typed/route.h"
#include "middleware/operation.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitChatGptRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::ChatGptApi;
  Group* g = r->Group("chatGpt");
  g->Use(middleware::OperationRecord());
  static Api api;
  // A key body that does not decode is not answered: what was decoded is used.
  POST<LenientJson<model::system::SysChatGptOption>>(g, "createSK", &Api::CreateSK, &api);
  GET<None>(g, "getSK", &Api::GetSK, &api);
  DELETE<None>(g, "deleteSK", &Api::DeleteSK, &api);
  POST<Json<model::system::request::ChatGptRequest>>(g, "getTable", &Api::GetTable, &api);
  return g;
}

}  // namespace kvz::router_app
