// The customer example: the data-changing routes behind the operation
// record, the reads without it.
#include "api/v1/example/exa_customer.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* ExampleRouterGroup::InitCustomerRouter(Group* r) {
  Group* g = r->Group("customer");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) g->Use(std::move(record));
  Group* plain = r->Group("customer");
  auto& api = v1::example::CustomerApiApp;
  g->POST("customer", [&api](http::Context& c) { api.CreateExaCustomer(c); });
  g->PUT("customer", [&api](http::Context& c) { api.UpdateExaCustomer(c); });
  g->DELETE("customer", [&api](http::Context& c) { api.DeleteExaCustomer(c); });
  plain->GET("customer", [&api](http::Context& c) { api.GetExaCustomer(c); });
  plain->GET("customerList", [&api](http::Context& c) { api.GetExaCustomerList(c); });
  return g;
}

}  // namespace kvz::router_app
