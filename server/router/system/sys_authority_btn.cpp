// Routes of the role-button group.
#include "api/v1/system/sys_authority_btn.h"
#include "router/enter.h"

namespace kvz::router_app {

namespace {
v1::system::AuthorityBtnApi authorityBtnApi;
}

Group* SystemRouterGroup::InitAuthorityBtnRouterRouter(Group* r) {
  Group* g = r->Group("authorityBtn");
  auto& a = authorityBtnApi;
  g->POST("getAuthorityBtn", [&a](http::Context& c) { a.GetAuthorityBtn(c); });
  g->POST("setAuthorityBtn", [&a](http::Context& c) { a.SetAuthorityBtn(c); });
  g->POST("canRemoveAuthorityBtn", [&a](http::Context& c) { a.CanRemoveAuthorityBtn(c); });
  return g;
}

}  // namespace kvz::router_app
