// The SQL assistant's routes: the key's life cycle and the question, each
// written to the operation record (which masks the key's value).
#include "api/v1/system/sys_chatgpt.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitChatGptRouter(Group* r) {
  Group* g = r->Group("chatGpt");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) g->Use(std::move(record));
  static v1::system::ChatGptApi api;
  g->POST("createSK", [](http::Context& c) { api.CreateSK(c); });
  g->GET("getSK", [](http::Context& c) { api.GetSK(c); });
  g->DELETE("deleteSK", [](http::Context& c) { api.DeleteSK(c); });
  g->POST("getTable", [](http::Context& c) { api.GetTable(c); });
  return g;
}

}  // namespace kvz::router_app
