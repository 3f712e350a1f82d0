// Routes of the role-button group.
#include "api/v1/system/sys_authority_btn.h"
#include "core/typed/route.h"
#include "router/enter.h"

namespace kvz::router_app {

namespace {
// Shared by the three routes; its namespace-scope lifetime keeps the pointers they hold valid.
v1::system::AuthorityBtnApi authorityBtnApi;
}

Group* SystemRouterGroup::InitAuthorityBtnRouterRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::AuthorityBtnApi;
  using Req = model::system::request::SysAuthorityBtnReq;
  Group* g = r->Group("authorityBtn");
  // Neither body route declares a Verify check, and this group gets no record handler.
  POST<Json<Req>>(g, "getAuthorityBtn", &Api::GetAuthorityBtn, &authorityBtnApi);
  POST<Json<Req>>(g, "setAuthorityBtn", &Api::SetAuthorityBtn, &authorityBtnApi);
  // The input is read from the query string as AuthorityBtnIdQuery, although the route is a POST.
  POST<QueryText<v1::system::AuthorityBtnIdQuery>>(g, "canRemoveAuthorityBtn", &Api::CanRemoveAuthorityBtn,
                                                   &authorityBtnApi);
  return g;
}

}  // namespace kvz::router_app
