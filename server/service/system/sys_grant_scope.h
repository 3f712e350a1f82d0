#pragma once
// GrantScope: what a caller may hand out to users and roles. A caller acts
// with the current role of its token; it may give that role and the roles
// below it (by parentId), and the rules, menus and buttons its current role
// holds. A caller acting as the administrator role 888 may give anything.
// Nothing beyond the caller's own holding can be handed out this way, so
// no chain of grants makes anyone administrator.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::system {

inline constexpr uint64_t kAdministratorRole = 888;

// Refusal texts; the routes put their failure word in front.
inline constexpr const char* kErrRoleNotGrantable = "无权分配该角色";
inline constexpr const char* kErrRuleNotGrantable = "无权分配该接口权限";
inline constexpr const char* kErrMenuNotGrantable = "无权分配该菜单";
inline constexpr const char* kErrButtonNotGrantable = "无权分配该按钮";
inline constexpr const char* kErrUserNotManageable = "无权修改该用户";
inline constexpr const char* kErrRoleUnknown = "角色不存在";
inline constexpr const char* kErrMenuNotManageable = "无权修改该菜单";
inline constexpr const char* kErrApiNotDeletable = "无权删除接口";
// A parent link that would close a loop: the role tree stays a tree.
inline constexpr const char* kErrParentInSubtree = "父角色不能是该角色自身或其子角色";

class GrantScope {
 public:
  // Nothing may be given.
  GrantScope() = default;
  // The scope of a caller acting with `role`, read from the database now.
  static Result<GrantScope> Of(uint64_t role);
  // The administrator's scope, without a look at the database.
  static GrantScope Administrator();

  bool Admin() const { return admin_; }
  uint64_t Role() const { return role_; }
  // The caller's role or one below it; anything for the administrator.
  bool MayGrantRole(uint64_t id) const;
  // A (path, method) pair the caller's role holds exactly.
  bool MayGrantRule(const std::string& path, const std::string& method) const;
  // A menu the caller's role is linked to.
  bool MayGrantMenu(const std::string& name) const;
  // A button the caller's role holds on that menu.
  bool MayGrantButton(const std::string& menu, uint64_t button) const;

  // A role placed at the root (parent 0): only the administrator's.
  bool MayPlaceAtRoot() const { return admin_; }

  // kErrRoleNotGrantable unless every id may be given to a user: a role
  // below the caller's whose rules, menus and buttons are all the caller's
  // own too. A role the administrator made richer than its parent stays
  // out of the parent's reach.
  Status CheckRoles(const std::vector<uint64_t>& ids) const;
  // kErrUserNotManageable unless every role the user holds (its links and
  // its current role) may be given as above: a caller edits, resets or
  // deletes only users below it, never one who holds more than it could
  // hand out.
  Status CheckUser(uint64_t user_id) const;

 private:
  bool admin_ = false;
  uint64_t role_ = 0;
  std::set<uint64_t> roles_;
  std::set<std::pair<std::string, std::string>> rules_;
  std::set<std::string> menus_;
  std::set<std::pair<std::string, uint64_t>> buttons_;

  // The role is below the caller's and holds nothing the caller does not.
  Result<bool> HoldsNoMoreThanCaller(uint64_t id) const;
};

// Role changes and the changes of users' roles run one at a time in the
// process: the check of what a caller may give and the write it allows see
// the same roles, and creating, copying and deleting one role cannot
// interleave. The lock may be taken again by its holder, so a route can
// hold it over its check and the service call that takes it too.
std::unique_lock<std::recursive_mutex> LockAccessWrites();

// kErrParentInSubtree when `parent` is `role` itself or a stored role below
// it (parent links as stored, loops included).
Status CheckParentOutsideSubtree(const orm::DB& db, uint64_t role, uint64_t parent);

// kErrRoleUnknown unless every id names a stored role.
Status CheckRolesExist(const orm::DB& db, const std::vector<uint64_t>& ids);

}  // namespace kvz::system
