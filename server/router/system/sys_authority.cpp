// Routes of the role group; the changing routes pass the operation record.
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_authority.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

namespace {
// The one handler object every route below points at; at namespace scope it lives as long as the
// program, so the pointer each route keeps stays valid.
v1::system::AuthorityApi authorityApi;
}

Group* SystemRouterGroup::InitAuthorityRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::AuthorityApi;
  using Role = model::system::SysAuthority;
  using Copy = model::system::response::SysAuthorityCopyResponse;
  Group* authorityRouter = r->Group("authority");
  // A second group with the same prefix: only authorityRouter gets the record handler, so which
  // group a route joins decides whether it is recorded.
  Group* authorityRouterWithoutRecord = r->Group("authority");
  http::HandlerFunc record;
  // The record handler is attached only when MakeMiddleware reports success; otherwise the routes
  // of authorityRouter are served unrecorded.
  if (router::MakeMiddleware(9, record)) authorityRouter->Use(std::move(record));
  Api* a = &authorityApi;
  POST<Json<Role, Verify<&utils::AuthorityVerify>>>(authorityRouter, "createAuthority", &Api::CreateAuthority, a);
  POST<Json<Role, Verify<&utils::AuthorityIdVerify>>>(authorityRouter, "deleteAuthority", &Api::DeleteAuthority, a);
  PUT<Json<Role, Verify<&utils::AuthorityVerify>>>(authorityRouter, "updateAuthority", &Api::UpdateAuthority, a);
  // The copy body is checked twice: OldAuthorityVerify on the whole request, then AuthorityVerify
  // on its Authority member.
  POST<Json<Copy, Verify<&utils::OldAuthorityVerify>, VerifyAt<&Copy::Authority, &utils::AuthorityVerify>>>(
      authorityRouter, "copyAuthority", &Api::CopyAuthority, a);
  POST<Json<Role, Verify<&utils::AuthorityIdVerify>>>(authorityRouter, "setDataAuthority", &Api::SetDataAuthority, a);
  // The one read of the group joins the unrecorded group.
  POST<Json<request::PageInfo, Verify<&utils::PageInfoVerify>, Filters<&v1::kPagedKeys>>>(authorityRouterWithoutRecord, "getAuthorityList",
                                                                 &Api::GetAuthorityList, a);
  return authorityRouter;
}

}  // namespace kvz::router_app
