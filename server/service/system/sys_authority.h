#pragma once
// AuthorityService: roles with their default menu and rules, copies, edits,
// refused deletes, the role tree and the data authority (the roles whose
// data a role's users may see).
#include <cstdint>
#include <vector>

#include "model/common/request.h"
#include "model/system/identity.h"
#include "model/system/request/sys_casbin.h"
#include "model/system/response/sys_authority.h"
#include "service/system/sys_grant_scope.h"
#include "utils/error.h"

namespace kvz::system {

class AuthorityService {
 public:
  using SysAuthority = model::system::SysAuthority;

  // Each change below runs under the access write lock and in one
  // transaction: what it writes is stored whole or not at all. `scope` is
  // what the caller may give; a request beyond it is refused before
  // anything is written.
  //
  // Refuses an id in use ("存在相同角色id"); the new role gets the menu
  // "overview" as its whole menu set and those default rules the caller
  // holds.
  Result<SysAuthority> CreateAuthority(SysAuthority auth, const GrantScope& scope) const;
  // A new role with the old role's menus, button grants and rules; a role
  // without rules cannot be copied.
  Result<SysAuthority> CopyAuthority(model::system::response::SysAuthorityCopyResponse copy,
                                     const GrantScope& scope) const;
  // Writes the non-empty fields (a given parent id even when 0); related
  // lists the request carries are added.
  Result<SysAuthority> UpdateAuthority(const SysAuthority& auth, const GrantScope& scope) const;
  // Refused while users hold the role or child roles exist; removes the
  // role's links, button grants and rules.
  Status DeleteAuthority(const SysAuthority& auth, const GrantScope& scope) const;
  // The root roles of the page with their whole subtrees, and the count of
  // roots.
  Status GetAuthorityInfoList(const request::PageInfo& info, std::vector<SysAuthority>& list, int64_t& total) const;
  // The role with its data authorities.
  Result<SysAuthority> GetAuthorityInfo(const SysAuthority& auth) const;
  // The role's data authorities become exactly the listed roles.
  Status SetDataAuthority(const SysAuthority& auth, const GrantScope& scope) const;
};

inline const AuthorityService AuthorityServiceApp{};

// The menu every new role gets.
model::system::SysBaseMenu DefaultMenu();
// The rules every new role gets, in order.
std::vector<model::system::request::CasbinInfo> DefaultCasbin();

}  // namespace kvz::system
