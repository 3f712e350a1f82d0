#pragma once
// Reply data of the log-in and of the user administration routes.
#include <cstdint>
#include <string>

#include "model/system/identity.h"
#include "utils/record/record.h"

namespace kvz::response {

struct SysUserResponse {
  model::system::SysUser User;
};

struct LoginResponse {
  model::system::SysUser User;
  std::string Token;
  int64_t ExpiresAt = 0;  // milliseconds since the Unix epoch
};

}  // namespace kvz::response

KVZ_RECORD(kvz::response::SysUserResponse,
  KVZ_FIELD(kvz::response::SysUserResponse, User).key("user"));

KVZ_RECORD(kvz::response::LoginResponse,
  KVZ_FIELD(kvz::response::LoginResponse, User).key("user"),
  KVZ_FIELD(kvz::response::LoginResponse, Token).key("token"),
  KVZ_FIELD(kvz::response::LoginResponse, ExpiresAt).key("expiresAt"));
