#pragma once
// The instant of each user's last password change or reset, in whole Unix
// seconds: a token whose not-before lies at or before it was issued for the
// old password and no longer acts for the user. One row per user that ever
// changed its password; kept apart from sys_users so that the user rows keep
// the columns other tools read.
#include <cstdint>
#include <string_view>

#include "utils/record/record.h"

namespace kvz::model::system {

struct SysUserPasswordChange {
  uint64_t UserId = 0;
  int64_t ChangedAt = 0;
  static constexpr std::string_view TableName() { return "sys_user_password_changes"; }
};

}  // namespace kvz::model::system

KVZ_RECORD(kvz::model::system::SysUserPasswordChange,
  KVZ_FIELD(kvz::model::system::SysUserPasswordChange, UserId).nojson().sql("primaryKey;comment:用户ID"),
  KVZ_FIELD(kvz::model::system::SysUserPasswordChange, ChangedAt).nojson().sql("comment:密码修改时间(Unix秒)"));
