#pragma once
// UserService: console users and their role links (log-in, registration,
// passwords, roles, profile edits, lists and deletes).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/common/request.h"
#include "model/system/identity.h"
#include "utils/error.h"

namespace kvz::service::system {

// Error texts the handlers answer or tell apart.
inline constexpr const char* kErrUsernameTaken = "用户名已注册";
inline constexpr const char* kErrWrongPassword = "密码错误";
inline constexpr const char* kErrOldPassword = "原密码错误";
inline constexpr const char* kErrRoleNotHeld = "该用户无此角色";

class UserService {
 public:
  // The live user of that name whose password matches, with Authorities
  // and Authority loaded and the role's default menu checked.
  Result<model::system::SysUser> Login(const model::system::SysUser& u) const;
  // Stores the user (password in clear on entry, hashed on success) with
  // its roles; a role id that names no stored role is refused
  // ("角色不存在") and nothing is written. On a taken name u is emptied.
  Status Register(model::system::SysUser& u) const;
  // u carries ID and the current password.
  Result<model::system::SysUser> ChangePassword(const model::system::SysUser& u,
                                                const std::string& new_password) const;
  // One page of live users with their roles, and the count of all of them.
  Result<std::pair<std::vector<model::system::SysUser>, int64_t>> GetUserInfoList(
      const request::PageInfo& info) const;
  // The user switches its current role to one it holds.
  Status SetUserAuthority(uint64_t id, uint64_t authority_id) const;
  // Replaces the user's roles; the first becomes the current one. Unknown
  // role ids are refused and nothing changes.
  Status SetUserAuthorities(uint64_t id, const std::vector<uint64_t>& authority_ids) const;
  Status DeleteUser(uint64_t id) const;
  // Writes the profile columns from u, zero values included.
  Status SetUserInfo(const model::system::SysUser& u) const;
  // Writes only the non-empty profile fields of u; never `enable`.
  Status SetSelfInfo(const model::system::SysUser& u) const;
  Result<model::system::SysUser> GetUserInfo(const std::string& uuid) const;
  // The live user with that id, with its roles left empty.
  Result<model::system::SysUser> FindUserById(uint64_t id) const;
  // Sets the password to system.default-password.
  Status ResetPassword(uint64_t id) const;
};

UserService& UserServiceApp();

// Shows "404" as the current role's default menu when that menu is not
// among the role's menus (the stored role is left alone).
void UserAuthorityDefaultRouter(model::system::SysUser& user);

}  // namespace kvz::service::system
