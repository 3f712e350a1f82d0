#include "service/system/sys_user.h"

#include "global/db.h"

namespace kvz::service::system {

Result<model::system::SysUser> UserService::FindUserById(uint64_t id) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  model::system::SysUser u;
  auto st = db.Model<model::system::SysUser>().Where("id = ?", id).First(u);
  if (!st.ok()) return st.error();
  return u;
}

UserService& UserServiceApp() {
  static UserService s;
  return s;
}

}  // namespace kvz::service::system
