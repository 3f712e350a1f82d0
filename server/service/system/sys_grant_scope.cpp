/*
 * Builds what a caller may hand out from its current role: the set of roles below it, and the
 * exact rules, menus and buttons that role holds, all read once in Of. An administrator scope
 * skips every check through admin_. CheckRoles and CheckUser pass each target role to
 * HoldsNoMoreThanCaller, which tests that role's own rules, menus and buttons against the caller's
 * sets. The free functions supply a process-wide write lock, a check that a parent link closes no
 * loop, and a check that role ids exist. A scope reflects the database when Of ran, not later
 * edits.
 */
#include "service/system/sys_grant_scope.h"

#include <algorithm>
#include <map>
#include <optional>

#include "global/db.h"
#include "model/system/identity.h"
#include "service/system/sys_casbin.h"

namespace kvz::system {

namespace {

using model::system::SysAuthority;
using model::system::SysAuthorityBtn;
using model::system::SysAuthorityMenu;
using model::system::SysUser;
using model::system::SysUserAuthority;

// The role and every role below it. Parent links may form a loop (an edit
// can make one); each role is visited once. With `fence` that role and what
// hangs below it are left out.
std::set<uint64_t> RoleAndDescendants(const std::vector<SysAuthority>& all, uint64_t role,
                                      std::optional<uint64_t> fence = std::nullopt) {
  // The map links each parent id to its children. A role equal to the fence is never entered as a
  // child, so the fence and its subtree are reached only when the fence itself is the start.
  std::multimap<uint64_t, uint64_t> children;
  for (const auto& r : all)
    if (r.ParentId && r.AuthorityId != fence) children.emplace(*r.ParentId, r.AuthorityId);
  std::set<uint64_t> out{role};
  std::vector<uint64_t> todo{role};
  // A depth-first walk with an explicit stack. A role enters the stack only on its first
  // insertion, so a loop such as 200→210→200 ends once 200 is found already in the set.
  while (!todo.empty()) {
    uint64_t id = todo.back();
    todo.pop_back();
    auto [b, e] = children.equal_range(id);
    for (auto it = b; it != e; ++it)
      if (out.insert(it->second).second) todo.push_back(it->second);
  }
  return out;
}

}  // namespace

// All the sets stay empty, because every MayGrant method returns early on admin_.
GrantScope GrantScope::Administrator() {
  GrantScope s;
  s.admin_ = true;
  s.role_ = kAdministratorRole;
  return s;
}

Result<GrantScope> GrantScope::Of(uint64_t role) {
  // The administrator's scope is built without reading the database.
  if (role == kAdministratorRole) return Administrator();
  GrantScope s;
  s.role_ = role;
  // Role 0 yields a scope that grants nothing, not even role 0, and reads no tables.
  if (role == 0) return s;
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  std::vector<SysAuthority> all;
  // Only the id and parent columns are needed to build the tree.
  if (auto st = db.Model<SysAuthority>().Select({"authority_id", "parent_id"}).Find(all); !st) return st.error();
  // A role that is not stored (deleted while a token for it lives on)
  // gives nothing.
  if (std::none_of(all.begin(), all.end(), [&](const SysAuthority& a) { return a.AuthorityId == role; })) return s;
  // The administrator role is managed by the administrator alone, even
  // when an edit has put it below another role.
  s.roles_ = RoleAndDescendants(all, role, kAdministratorRole);

  if (auto held = CasbinServiceApp.GetPolicyPathByAuthorityId(role))
    for (auto& r : *held) s.rules_.emplace(std::move(r.Path), std::move(r.Method));

  std::vector<SysAuthorityMenu> menus;
  if (auto st = db.Model<SysAuthorityMenu>().Where("sys_authority_authority_id = ?", role).Find(menus); !st)
    return st.error();
  for (auto& m : menus) s.menus_.insert(std::move(m.MenuName));

  std::vector<SysAuthorityBtn> btns;
  if (auto st = db.Model<SysAuthorityBtn>().Where("authority_id = ?", role).Find(btns); !st) return st.error();
  for (auto& b : btns) s.buttons_.emplace(std::move(b.SysMenuName), b.SysBaseMenuBtnID);
  return s;
}

bool GrantScope::MayGrantRole(uint64_t id) const { return admin_ || roles_.count(id) > 0; }

bool GrantScope::MayGrantRule(const std::string& path, const std::string& method) const {
  return admin_ || rules_.count({path, method}) > 0;
}

bool GrantScope::MayGrantMenu(const std::string& name) const { return admin_ || menus_.count(name) > 0; }

bool GrantScope::MayGrantButton(const std::string& menu, uint64_t button) const {
  return admin_ || buttons_.count({menu, button}) > 0;
}

// The checks run cheapest first and stop at the first miss. The caller's own role passes without a
// read, since it holds exactly what the scope holds. A database failure comes back as an error,
// not as false. For example, a caller of role 200 checking child 210 that holds /api/createApi,
// which 200 lacks, gets false.
Result<bool> GrantScope::HoldsNoMoreThanCaller(uint64_t id) const {
  if (admin_) return true;
  if (!MayGrantRole(id)) return false;
  if (id == role_) return true;
  if (auto held = CasbinServiceApp.GetPolicyPathByAuthorityId(id))
    for (const auto& r : *held)
      if (!MayGrantRule(r.Path, r.Method)) return false;
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  std::vector<SysAuthorityMenu> menus;
  if (auto st = db.Model<SysAuthorityMenu>().Where("sys_authority_authority_id = ?", id).Find(menus); !st)
    return st.error();
  for (const auto& m : menus)
    if (!MayGrantMenu(m.MenuName)) return false;
  std::vector<SysAuthorityBtn> btns;
  if (auto st = db.Model<SysAuthorityBtn>().Where("authority_id = ?", id).Find(btns); !st) return st.error();
  for (const auto& b : btns)
    if (!MayGrantButton(b.SysMenuName, b.SysBaseMenuBtnID)) return false;
  return true;
}

Status GrantScope::CheckRoles(const std::vector<uint64_t>& ids) const {
  if (admin_) return Ok();
  // Duplicate ids are checked once, and an empty list passes. A read error is returned as it is,
  // and only a definite false becomes kErrRoleNotGrantable.
  for (uint64_t id : std::set<uint64_t>(ids.begin(), ids.end())) {
    auto within = HoldsNoMoreThanCaller(id);
    if (!within) return within.error();
    if (!*within) return Error(kErrRoleNotGrantable);
  }
  return Ok();
}

Status GrantScope::CheckUser(uint64_t user_id) const {
  if (admin_) return Ok();
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  SysUser user;
  auto found = db.Model<SysUser>().Where("id = ?", user_id).First(user);
  if (!found) {
    // A user that does not exist holds nothing; the operation itself then
    // answers as it would.
    if (orm::IsNotFound(found.error())) return Ok();
    return found.error();
  }
  std::vector<SysUserAuthority> links;
  if (auto st = db.Model<SysUserAuthority>().Where("sys_user_id = ?", user_id).Find(links); !st) return st.error();
  // The user's current role is checked alongside its links, so a current role missing from the
  // links is still covered.
  std::set<uint64_t> held{user.AuthorityId};
  for (const auto& l : links) held.insert(l.SysAuthorityAuthorityId);
  for (uint64_t id : held) {
    auto within = HoldsNoMoreThanCaller(id);
    if (!within) return within.error();
    if (!*within) return Error(kErrUserNotManageable);
  }
  return Ok();
}

// The mutex is a function-local static shared by every caller. The returned lock holds it until
// that lock is destroyed or unlocked.
std::unique_lock<std::recursive_mutex> LockAccessWrites() {
  static std::recursive_mutex mu;
  return std::unique_lock<std::recursive_mutex>(mu);
}

Status CheckParentOutsideSubtree(const orm::DB& db, uint64_t role, uint64_t parent) {
  // A role named as its own parent is refused without reading the database.
  if (parent == role) return Error(kErrParentInSubtree);
  // Root and no parent close no loop.
  if (parent == 0) return Ok();
  std::vector<SysAuthority> all;
  if (auto st = db.Model<SysAuthority>().Select({"authority_id", "parent_id"}).Find(all); !st) return st.error();
  // No fence is passed here, so the whole stored subtree counts, the administrator's branch and
  // loops included.
  if (RoleAndDescendants(all, role).count(parent)) return Error(kErrParentInSubtree);
  return Ok();
}

Status CheckRolesExist(const orm::DB& db, const std::vector<uint64_t>& ids) {
  // The ids are deduplicated before counting. For example, {100, 100, 4242} becomes {100, 4242};
  // if only 100 is stored, the count of 1 differs from 2 and the answer is kErrRoleUnknown.
  std::set<uint64_t> wanted(ids.begin(), ids.end());
  if (wanted.empty()) return Ok();
  std::vector<uint64_t> list(wanted.begin(), wanted.end());
  auto n = db.Model<SysAuthority>().Where("authority_id IN ?", list).Count();
  if (!n) return n.error();
  if (static_cast<size_t>(*n) != wanted.size()) return Error(kErrRoleUnknown);
  return Ok();
}

}  // namespace kvz::system
