/*
 * Revokes the token sent in the x-token header by handing it, as a blacklist row, to the JWT
 * service; a service error becomes a logged failure.
 */
#include "api/v1/system/sys_jwt.h"

#include "model/system/sys_jwt_blacklist.h"
#include "service/system/jwt_black_list.h"

namespace kvz::v1::system {

typed::Message JwtApi::JsonInBlacklist(http::Context& c) {
  model::system::JwtBlacklist row;
  row.Jwt = c.GetHeader("x-token");
  if (auto st = kvz::system::JwtServiceApp.JsonInBlacklist(row); !st.ok()) return typed::FailLogged("jwt作废失败", st.error());
  return typed::Done("jwt作废成功");
}

}  // namespace kvz::v1::system
