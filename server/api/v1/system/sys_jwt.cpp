#include "api/v1/system/sys_jwt.h"

#include "global/log.h"
#include "model/common/response.h"
#include "model/system/sys_jwt_blacklist.h"
#include "service/system/jwt_black_list.h"

namespace kvz::v1::system {

void JwtApi::JsonInBlacklist(http::Context& c) {
  model::system::JwtBlacklist row;
  row.Jwt = c.GetHeader("x-token");
  if (auto st = kvz::system::JwtServiceApp.JsonInBlacklist(row); !st.ok()) {
    global::KVZ_LOG().Error("jwt作废失败!", {global::Err(st.error())});
    response::FailWithMessage("jwt作废失败", c);
    return;
  }
  response::OkWithMessage("jwt作废成功", c);
}

}  // namespace kvz::v1::system
