// Routes of the `user` group: the writes are recorded as operations, the
// two reads are not.
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_user.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitUserRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::UserApi;
  // Built on the first call and kept for the program's life, so the handler pointer stays valid.
  static Api api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  // Writes and reads share the prefix user; only the writes group gets the record handler.
  Group* writes = r->Group("user", {record});
  Group* reads = r->Group("user");
  // The role ids in the body must name stored roles; the tests show an unknown id refused with
  // nothing written.
  POST<Json<request::Register, Verify<&utils::RegisterVerify>>>(writes, "admin_register", &Api::Register, &api);
  POST<Json<request::ChangePasswordReq, Verify<&utils::ChangePasswordVerify>>>(writes, "changePassword",
                                                                              &Api::ChangePassword, &api);
  POST<Json<request::SetUserAuth, Verify<&utils::SetUserAuthorityVerify>>>(writes, "setUserAuthority",
                                                                          &Api::SetUserAuthority, &api);
  // The tests show a user's own ID refused here, so a token cannot delete its own account.
  DELETE<Json<request::GetById, Verify<&utils::IdVerify>>>(writes, "deleteUser", &Api::DeleteUser, &api);
  PUT<Json<request::ChangeUserInfo, Verify<&utils::IdVerify>>>(writes, "setUserInfo", &Api::SetUserInfo, &api);
  // No Verify step: the tests show the body's ID ignored and only non-empty fields written, while
  // setUserInfo writes every field, zero values included.
  PUT<Json<request::ChangeUserInfo>>(writes, "setSelfInfo", &Api::SetSelfInfo, &api);
  POST<Json<request::SetUserAuthorities>>(writes, "setUserAuthorities", &Api::SetUserAuthorities, &api);
  POST<Json<model::system::SysUser>>(writes, "resetPassword", &Api::ResetPassword, &api);
  // PageInfoVerify refuses page 0 or pageSize 0 before the handler runs; a pageSize of -1 returns
  // every row.
  POST<Json<request::PageInfo, Verify<&utils::PageInfoVerify>, Filters<&v1::kPagedKeys>>>(reads, "getUserList", &Api::GetUserList, &api);
  GET<None>(reads, "getUserInfo", &Api::GetUserInfo, &api);
  // Returns the recorded group; the two reads are reached only through r.
  return writes;
}

}  // namespace kvz::router_app
