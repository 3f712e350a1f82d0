// The customer example: the data-changing routes behind the operation
// record, the reads without it.
#include "api/v1/search_keys.h"
#include "api/v1/example/exa_customer.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* ExampleRouterGroup::InitCustomerRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using model::example::ExaCustomer;
  using Api = v1::example::CustomerApi;
  using IdChecked = VerifyAt<&ExaCustomer::Model, &utils::IdVerify>;
  Group* g = r->Group("customer");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) g->Use(std::move(record));
  // A second group with the same "customer" prefix, made from r and not from g. The record
  // middleware added to g therefore does not reach the two GET routes on it.
  Group* plain = r->Group("customer");
  Api* api = &v1::example::CustomerApiApp;
  POST<Json<ExaCustomer, Verify<&utils::CustomerVerify>>>(g, "customer", &Api::CreateExaCustomer, api);
  PUT<Json<ExaCustomer, IdChecked, Verify<&utils::CustomerVerify>>>(g, "customer", &Api::UpdateExaCustomer, api);
  DELETE<Json<ExaCustomer, IdChecked>>(g, "customer", &Api::DeleteExaCustomer, api);
  GET<Query<ExaCustomer, IdChecked>>(plain, "customer", &Api::GetExaCustomer, api);
  GET<Query<request::PageInfo, Verify<&utils::PageInfoVerify>, Filters<&v1::kPagedKeys>>>(plain, "customerList", &Api::GetExaCustomerList, api);
  // Returns the recorded group g, not plain.
  return g;
}

}  // namespace kvz::router_app
