#pragma once
// Console users (what the middlewares need so far: the look-up by id).
#include <cstdint>

#include "model/system/identity.h"
#include "utils/error.h"

namespace kvz::service::system {

class UserService {
 public:
  // The live user with that id, with its roles left empty.
  Result<model::system::SysUser> FindUserById(uint64_t id) const;
};

UserService& UserServiceApp();

}  // namespace kvz::service::system
