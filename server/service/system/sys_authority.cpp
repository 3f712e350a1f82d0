#include "service/system/sys_authority.h"

#include <chrono>
#include <string>

#include "global/db.h"
#include "service/system/sys_casbin.h"
#include "service/system/sys_grant_scope.h"
#include "service/system/sys_menu.h"
#include "utils/orm/associations.h"

namespace kvz::system {

namespace {

using model::system::SysAuthority;
using model::system::SysAuthorityBtn;
using model::system::SysAuthorityMenu;
using model::system::SysBaseMenu;
using model::system::SysUser;
using model::system::SysUserAuthority;

constexpr const char* kSameId = "存在相同角色id";
constexpr const char* kInUse = "此角色有用户正在使用禁止删除";
constexpr const char* kHasChildren = "此角色存在子角色不允许删除";
constexpr const char* kMissing = "该角色不存在";

Result<orm::DB> MainDB() {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  return db;
}

Status LoadRole(const orm::DB& db, uint64_t id, SysAuthority& out) {
  return db.Model<SysAuthority>().Where("authority_id = ?", id).First(out);
}

// Any outcome but "no such role" refuses the id.
Status IdFree(const orm::DB& db, uint64_t id) {
  SysAuthority found;
  auto st = LoadRole(db, id, found);
  if (st.ok() || !orm::IsNotFound(st.error())) return Error(kSameId);
  return Ok();
}

// Related rows that a saved role carries: each one not stored yet is
// inserted with the fields it carries, existing ones stay as they are.
Status EnsureRoles(const orm::DB& db, const std::vector<SysAuthority>& roles) {
  for (auto r : roles) {
    // A listed role without an id names nothing: it must not become a
    // fresh nameless role.
    if (r.AuthorityId == 0) continue;
    auto n = db.Model<SysAuthority>().Where("authority_id = ?", r.AuthorityId).Count();
    if (!n) return n.error();
    if (*n > 0) continue;
    r.Children.clear();
    r.DataAuthorityId.clear();
    r.SysBaseMenus.clear();
    r.Users.clear();
    if (auto st = db.Create(r); !st) return st;
  }
  return Ok();
}

Status EnsureMenus(const orm::DB& db, const std::vector<SysBaseMenu>& menus) {
  for (auto m : menus) {
    if (m.Name.empty()) continue;
    if (auto st = CheckMenuName(m.Name); !st) return st;
    auto n = db.Model<SysBaseMenu>().Where("name = ?", m.Name).Count();
    if (!n) return n.error();
    if (*n > 0) continue;
    m.Children.clear();
    m.SysAuthoritys.clear();
    m.Parameters.clear();
    m.MenuBtn.clear();
    if (auto st = db.Create(m); !st) return st;
  }
  return Ok();
}

const orm::JoinDef& Join(std::string_view field) { return *orm::detail::FindJoin<SysAuthority>(field); }

// Adds the link (holder, other) of a relation unless it exists.
Status AddLink(const orm::DB& db, std::string_view field, uint64_t holder, const orm::Value& other) {
  const auto& j = Join(field);
  const auto& d = db.dialect();
  const std::string table = d.Quote(db.JoinTable(j));
  const std::string own = d.Quote(j.own.name), oth = d.Quote(j.other.name);
  auto rows = db.Raw("SELECT count(*) FROM " + table + " WHERE " + own + " = ? AND " + oth + " = ?", {holder, other});
  if (!rows) return rows.error();
  if (!rows->empty() && rows->at(0).values.at(0) && *rows->at(0).values.at(0) != "0") return Ok();
  auto ins = db.Exec("INSERT INTO " + table + " (" + own + "," + oth + ") VALUES (?,?)", {holder, other});
  if (!ins) return ins.error();
  return Ok();
}

// Removes every link of the holder in a relation.
Status RemoveLinks(const orm::DB& db, std::string_view field, uint64_t holder) {
  const auto& j = Join(field);
  const auto& d = db.dialect();
  auto del = db.Exec("DELETE FROM " + d.Quote(db.JoinTable(j)) + " WHERE " + d.Quote(j.own.name) + " = ?", {holder});
  if (!del) return del.error();
  return Ok();
}

// Saves the related lists of a stored role: missing members are inserted,
// links added, existing links kept.
Status SaveRelations(const orm::DB& db, const SysAuthority& auth) {
  if (auto st = EnsureRoles(db, auth.DataAuthorityId); !st) return st;
  for (const auto& r : auth.DataAuthorityId) {
    if (r.AuthorityId == 0) continue;
    if (auto st = AddLink(db, "DataAuthorityId", auth.AuthorityId, r.AuthorityId); !st) return st;
  }
  if (auto st = EnsureMenus(db, auth.SysBaseMenus); !st) return st;
  for (const auto& m : auth.SysBaseMenus) {
    if (m.Name.empty()) continue;
    if (auto st = AddLink(db, "SysBaseMenus", auth.AuthorityId, m.Name); !st) return st;
  }
  return Ok();
}

// The role's menu set becomes exactly the given menus (menus not stored yet
// are inserted with the fields sent); fails when no role has the id.
Status SetMenus(const orm::DB& db, uint64_t id, const std::vector<SysBaseMenu>& menus) {
  SysAuthority role;
  if (auto st = LoadRole(db, id, role); !st) return st;
  if (auto st = EnsureMenus(db, menus); !st) return st;
  std::vector<orm::Value> names;
  for (const auto& m : menus)
    if (!m.Name.empty()) names.emplace_back(m.Name);
  return orm::ReplaceMany2Many(db, role, "SysBaseMenus", names);
}

// The role's menus, ordered by sort, as stored.
Result<std::vector<SysBaseMenu>> RoleMenus(const orm::DB& db, uint64_t id) {
  std::vector<SysAuthorityMenu> links;
  if (auto st = db.Model<SysAuthorityMenu>().Where("sys_authority_authority_id = ?", id).Find(links); !st)
    return st.error();
  std::vector<SysBaseMenu> menus;
  if (links.empty()) return menus;
  std::vector<std::string> names;
  for (const auto& l : links) names.push_back(l.MenuName);
  if (auto st = db.Model<SysBaseMenu>().Where("name IN ?", names).Order("sort").Order("name").Find(menus); !st) return st.error();
  return menus;
}

Status LoadDataAuthorities(const orm::DB& db, std::vector<SysAuthority>& roles) {
  return orm::PreloadMany2Many(db, roles, &SysAuthority::DataAuthorityId, "DataAuthorityId");
}

// Children depth first, each level read with a query of its own.
Status FillChildren(const orm::DB& db, SysAuthority& role) {
  std::vector<SysAuthority> children;
  if (auto st = db.Model<SysAuthority>().Where("parent_id = ?", role.AuthorityId).Find(children); !st) return st;
  if (auto st = LoadDataAuthorities(db, children); !st) return st;
  for (auto& c : children)
    if (auto st = FillChildren(db, c); !st) return st;
  role.Children = std::move(children);
  return Ok();
}

// The delete's first look-up goes to the statement log at the info level
// whatever the configured mode, so that a refused delete can be traced.
void LogLookup(const orm::DB& db, uint64_t id, std::chrono::nanoseconds took, int64_t rows) {
  orm::LogConfig cfg = db.options().log;
  cfg.level = orm::LogLevel::Info;
  std::string sql = "SELECT * FROM " + db.dialect().Quote(db.TableName<SysAuthority>()) + " WHERE authority_id = ?";
  orm::LogStatement(cfg, orm::RenderSql(sql, {orm::Value(id)}, db.dialect()), took, rows, nullptr);
}

}  // namespace

SysBaseMenu DefaultMenu() {
  SysBaseMenu m;
  m.Name = "overview";
  m.ParentName = "0";
  m.Path = "overview";
  m.Component = "view/overview/index/index.vue";
  m.Sort = 0;
  m.Hidden = false;
  m.Meta.Title = "概览";
  m.Meta.Icon = "iefcase";
  return m;
}

std::vector<model::system::request::CasbinInfo> DefaultCasbin() {
  return {{"/menu/getMenu", "POST"},          {"/jwt/jsonInBlacklist", "POST"},   {"/base/login", "POST"},
          {"/user/admin_register", "POST"},   {"/user/changePassword", "POST"},   {"/user/setUserAuthority", "POST"},
          {"/user/setUserInfo", "PUT"},       {"/user/getUserInfo", "GET"}};
}

namespace {

// What a role record carries that the caller must be able to give: a parent
// it names (unless it keeps the stored one; the root is the
// administrator's), its data authorities and its menus. Whoever the caller
// is, the parent is neither the role itself nor one below it: a loop would
// drop both roles out of the tree for good.
Status CheckCarried(const orm::DB& db, const SysAuthority& auth, const GrantScope& scope,
                    const std::optional<uint64_t>& stored_parent) {
  const bool moved = auth.ParentId && auth.ParentId != stored_parent;
  if (moved)
    if (auto st = CheckParentOutsideSubtree(db, auth.AuthorityId, *auth.ParentId); !st) return st;
  if (scope.Admin()) return Ok();
  if (moved && (*auth.ParentId == 0 ? !scope.MayPlaceAtRoot() : !scope.MayGrantRole(*auth.ParentId)))
    return Error(kErrRoleNotGrantable);
  for (const auto& r : auth.DataAuthorityId)
    if (r.AuthorityId != 0 && !scope.MayGrantRole(r.AuthorityId)) return Error(kErrRoleNotGrantable);
  for (const auto& m : auth.SysBaseMenus)
    if (!m.Name.empty() && !scope.MayGrantMenu(m.Name)) return Error(kErrMenuNotGrantable);
  return Ok();
}

}  // namespace

Result<SysAuthority> AuthorityService::CreateAuthority(SysAuthority auth, const GrantScope& scope) const {
  auto lk = LockAccessWrites();
  auto db = MainDB();
  if (!db) return db.error();
  if (auto st = IdFree(*db, auth.AuthorityId); !st) return st.error();
  if (auto st = CheckCarried(*db, auth, scope, std::nullopt); !st) return st.error();
  // A new role gets only those default rules its creator holds.
  std::vector<model::system::request::CasbinInfo> rules;
  for (auto& r : DefaultCasbin())
    if (scope.MayGrantRule(r.Path, r.Method)) rules.push_back(std::move(r));
  auth.Children.clear();
  auto st = CasbinServiceApp.ReplaceCasbin(auth.AuthorityId, rules, [&](orm::DB& tx) -> Status {
    if (auto s = tx.Create(auth); !s) return s;
    if (auto s = SaveRelations(tx, auth); !s) return s;
    return SetMenus(tx, auth.AuthorityId, {DefaultMenu()});
  });
  if (!st) return st.error();
  return auth;
}

Result<SysAuthority> AuthorityService::CopyAuthority(model::system::response::SysAuthorityCopyResponse copy,
                                                     const GrantScope& scope) const {
  auto lk = LockAccessWrites();
  auto db = MainDB();
  if (!db) return db.error();
  SysAuthority auth = std::move(copy.Authority);
  if (auto st = IdFree(*db, auth.AuthorityId); !st) return st.error();
  // A copy hands out everything the old role holds: the caller must be
  // able to give that role and each thing it holds.
  if (!scope.MayGrantRole(copy.OldAuthorityId)) return Error(kErrRoleNotGrantable);
  if (auto st = CheckCarried(*db, auth, scope, std::nullopt); !st) return st.error();
  auto paths = CasbinServiceApp.GetPolicyPathByAuthorityId(copy.OldAuthorityId);
  // An old role without rules cannot be copied.
  if (!paths || paths->empty()) return Error(kSameApiAddFailed);
  for (const auto& p : *paths)
    if (!scope.MayGrantRule(p.Path, p.Method)) return Error(kErrRuleNotGrantable);
  auto menus = RoleMenus(*db, copy.OldAuthorityId);
  if (!menus) return menus.error();
  for (const auto& m : *menus)
    if (!scope.MayGrantMenu(m.Name)) return Error(kErrMenuNotGrantable);
  std::vector<SysAuthorityBtn> btns;
  if (auto st = db->Model<SysAuthorityBtn>().Where("authority_id = ?", copy.OldAuthorityId).Find(btns); !st)
    return st.error();
  for (const auto& b : btns)
    if (!scope.MayGrantButton(b.SysMenuName, b.SysBaseMenuBtnID)) return Error(kErrButtonNotGrantable);

  auth.SysBaseMenus = std::move(*menus);
  auth.Children.clear();
  // The role, its menus, buttons, data authorities and rules appear
  // together or not at all.
  auto st = CasbinServiceApp.ReplaceCasbin(auth.AuthorityId, *paths, [&](orm::DB& tx) -> Status {
    if (auto s = tx.Create(auth); !s) return s;
    if (auto s = SaveRelations(tx, auth); !s) return s;
    for (auto b : btns) {
      b.AuthorityId = auth.AuthorityId;
      if (auto s = tx.Create(b); !s) return s;
    }
    return Ok();
  });
  if (!st) return st.error();
  return auth;
}

Result<SysAuthority> AuthorityService::UpdateAuthority(const SysAuthority& auth, const GrantScope& scope) const {
  auto lk = LockAccessWrites();
  auto db = MainDB();
  if (!db) return db.error();
  SysAuthority stored;
  if (auto st = LoadRole(*db, auth.AuthorityId, stored); !st) return st.error();
  // Moving a role under another, or giving it data authorities or menus,
  // hands those out: only for roles and things the caller may give.
  if (!scope.MayGrantRole(auth.AuthorityId)) return Error(kErrRoleNotGrantable);
  if (auto st = CheckCarried(*db, auth, scope, stored.ParentId); !st) return st.error();
  auto st = db->Transaction([&](orm::DB& tx) -> Status {
    if (auto n = tx.Model<SysAuthority>().Updates(auth); !n) return n.error();
    return SaveRelations(tx, auth);
  });
  if (!st) return st.error();
  return auth;
}

Status AuthorityService::DeleteAuthority(const SysAuthority& auth, const GrantScope& scope) const {
  auto lk = LockAccessWrites();
  auto db = MainDB();
  if (!db) return db.error();
  const uint64_t id = auth.AuthorityId;
  std::vector<SysAuthority> found;
  auto t0 = std::chrono::steady_clock::now();
  auto st = db->Model<SysAuthority>().Where("authority_id = ?", id).Limit(1).Find(found);
  LogLookup(*db, id, std::chrono::steady_clock::now() - t0, st ? static_cast<int64_t>(found.size()) : -1);
  if (!st) return st;
  if (found.empty()) return Error(kMissing);
  if (!scope.MayGrantRole(id)) return Error(kErrRoleNotGrantable);
  if (auto s = orm::PreloadMany2Many(*db, found, &SysAuthority::Users, "Users"); !s) return s;
  if (!found[0].Users.empty()) return Error(kInUse);

  SysUser user;
  auto holder = db->Model<SysUser>().Where("authority_id = ?", id).Take(user);
  if (holder.ok() || !orm::IsNotFound(holder.error())) return Error(kInUse);
  SysAuthority child;
  auto sub = db->Model<SysAuthority>().Where("parent_id = ?", id).Take(child);
  if (sub.ok() || !orm::IsNotFound(sub.error())) return Error(kHasChildren);

  // The role, its links, button grants and rules go together: a deleted
  // role never keeps rules a stale token could still use.
  return CasbinServiceApp.ReplaceCasbin(id, {}, [&](orm::DB& tx) -> Status {
    if (auto n = tx.Model<SysAuthority>().Where("authority_id = ?", id).Delete(); !n) return n.error();
    // The links are removed whether or not they still name stored menus
    // or roles; rows in which other roles name this one stay.
    if (auto s = RemoveLinks(tx, "SysBaseMenus", id); !s) return s;
    if (auto s = RemoveLinks(tx, "DataAuthorityId", id); !s) return s;
    if (auto n = tx.Model<SysUserAuthority>().Where("sys_authority_authority_id = ?", id).Delete(); !n)
      return n.error();
    if (auto n = tx.Model<SysAuthorityBtn>().Where("authority_id = ?", id).Delete(); !n) return n.error();
    return Ok();
  });
}

Status AuthorityService::GetAuthorityInfoList(const request::PageInfo& info, std::vector<SysAuthority>& list,
                                              int64_t& total) const {
  list.clear();
  total = 0;
  auto db = MainDB();
  if (!db) return db.error();
  auto n = db->Model<SysAuthority>().Where("parent_id = ?", 0).Count();
  if (!n) return n.error();
  total = *n;
  if (total == 0 || info.PageSize == 0) return Ok();
  // By key: the stored order differs between databases.
  auto q = db->Model<SysAuthority>().Where("parent_id = ?", 0).Order("authority_id");
  if (info.PageSize > 0) {
    q.Limit(info.PageSize);
    int64_t skip = static_cast<int64_t>(info.PageSize) * (static_cast<int64_t>(info.Page) - 1);
    if (skip > 0) q.Offset(skip);
  }
  std::vector<SysAuthority> roots;
  if (auto st = q.Find(roots); !st) return st;
  if (auto st = LoadDataAuthorities(*db, roots); !st) return st;
  for (auto& r : roots)
    if (auto st = FillChildren(*db, r); !st) return st;
  list = std::move(roots);
  return Ok();
}

Result<SysAuthority> AuthorityService::GetAuthorityInfo(const SysAuthority& auth) const {
  auto db = MainDB();
  if (!db) return db.error();
  std::vector<SysAuthority> one(1);
  if (auto st = LoadRole(*db, auth.AuthorityId, one[0]); !st) return st.error();
  if (auto st = LoadDataAuthorities(*db, one); !st) return st.error();
  return one[0];
}

Status AuthorityService::SetDataAuthority(const SysAuthority& auth, const GrantScope& scope) const {
  auto lk = LockAccessWrites();
  auto db = MainDB();
  if (!db) return db.error();
  SysAuthority role;
  if (auto st = LoadRole(*db, auth.AuthorityId, role); !st) return st;
  if (!scope.MayGrantRole(auth.AuthorityId)) return Error(kErrRoleNotGrantable);
  std::vector<orm::Value> ids;
  for (const auto& r : auth.DataAuthorityId) {
    if (r.AuthorityId == 0) continue;
    if (!scope.MayGrantRole(r.AuthorityId)) return Error(kErrRoleNotGrantable);
    ids.emplace_back(r.AuthorityId);
  }
  return db->Transaction([&](orm::DB& tx) -> Status {
    if (auto st = EnsureRoles(tx, auth.DataAuthorityId); !st) return st;
    return orm::ReplaceMany2Many(tx, role, "DataAuthorityId", ids);
  });
}

}  // namespace kvz::system
