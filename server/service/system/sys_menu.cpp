/*
 * Reads and writes menus, their buttons and parameters, and the link rows tying menus to roles,
 * each operation taking the handle KVZ_DB returns at call time. Trees are built by grouping rows
 * by parent name and walking down from the parent "0" with FillChildren. A role's menus are found
 * in two steps: its link rows give menu names, then the menus are read by those names. InsertMenu
 * is the one path that stores a new menu, used by both add operations and, inside its transaction,
 * by SetMenuAuthority.
 */
#include "service/system/sys_menu.h"

#include <map>
#include <set>

#include "global/db.h"
#include "global/log.h"
#include "utils/orm/associations.h"

namespace kvz::system {

namespace ms = model::system;

namespace {

// The error every operation returns when KVZ_DB yields no handle.
Error NoDatabase() { return Error("none connected database"); }

// Children of `parent` from the groups by parent name. A menu is never
// entered twice on one path, so a menu named "0" (the top-level marker) or
// a loop of parents cannot make the walk run without end.
template <class M, class Name, class Set>
void FillChildren(M& parent, std::map<std::string, std::vector<M>>& groups, std::set<std::string>& path,
                  Name name_of, Set set_children) {
  std::string name = name_of(parent);
  auto it = groups.find(name);
  // A name already on the current path stops the descent: with parents A→B→A, the second visit to
  // A returns at once and that copy keeps no children.
  if (it == groups.end() || path.count(name)) return;
  path.insert(name);
  // The group is copied, so the entry in groups stays childless and each parent receives its own
  // filled copy.
  std::vector<M> kids = it->second;
  for (auto& k : kids) FillChildren(k, groups, path, name_of, set_children);
  // Removing the name after its subtree leaves path holding only ancestors, so siblings that share
  // descendants are each filled.
  path.erase(name);
  set_children(parent, std::move(kids));
}

// Returns the menu names of the role's link rows in row order, or an empty list when the role has
// none.
Result<std::vector<std::string>> LinkedMenuNames(const orm::DB& db, uint64_t authority_id) {
  std::vector<ms::SysAuthorityMenu> links;
  auto st = db.Model<ms::SysAuthorityMenu>().Where("sys_authority_authority_id = ?", authority_id).Find(links);
  if (!st.ok()) return st.error();
  std::vector<std::string> names;
  for (auto& l : links) names.push_back(l.MenuName);
  return names;
}

Status MenusByNames(const orm::DB& db, const std::vector<std::string>& names, std::vector<ms::SysBaseMenu>& out) {
  out.clear();
  // An empty IN list is never sent: no query runs and out stays empty.
  if (names.empty()) return Ok();
  return db.Model<ms::SysBaseMenu>().Where("name IN ?", names).Order("sort").Order("name").Find(out);
}

// The whole menu list with buttons (not soft-deleted) and parameters.
Status AllMenus(const orm::DB& db, std::vector<ms::SysBaseMenu>& menus) {
  // Menus of one sort value come by name: the same order on every database.
  auto st = db.Model<ms::SysBaseMenu>().Order("sort").Order("name").Find(menus);
  if (!st.ok()) return st;
  // Buttons and parameters are joined on the menu's name, matched against their sys_base_menu_name
  // column.
  st = orm::PreloadHasMany(db, menus, &ms::SysBaseMenu::MenuBtn, "name", "sys_base_menu_name");
  if (!st.ok()) return st;
  return orm::PreloadHasMany(db, menus, &ms::SysBaseMenu::Parameters, "name", "sys_base_menu_name");
}

std::vector<ms::SysBaseMenu> BaseTree(std::vector<ms::SysBaseMenu> rows) {
  std::map<std::string, std::vector<ms::SysBaseMenu>> groups;
  for (auto& r : rows) groups[r.ParentName].push_back(std::move(r));
  // Only rows whose parent chain reaches "0" appear in the result; with no top-level rows the tree
  // is empty.
  std::vector<ms::SysBaseMenu> top = groups["0"];
  std::set<std::string> path{"0"};
  for (auto& m : top)
    FillChildren(
        m, groups, path, [](const ms::SysBaseMenu& x) { return x.Name; },
        [](ms::SysBaseMenu& x, std::vector<ms::SysBaseMenu> kids) { x.Children = std::move(kids); });
  return top;
}

// Inserts the menu with the parameters and buttons it carries, and links
// it to the roles it carries (a role not stored yet is inserted).
Status InsertMenu(const orm::DB& db, ms::SysBaseMenu menu) {
  // The name check runs before the transaction, so a "0" name fails without touching the database.
  if (auto st = CheckMenuName(menu.Name); !st.ok()) return st;
  return db.Transaction([&](orm::DB& tx) -> Status {
    auto st = tx.Create(menu);
    if (!st.ok()) return st;
    // Parameters and buttons are taken by copy so each is stored under this menu's name, whatever
    // name it carried.
    for (auto p : menu.Parameters) {
      p.SysBaseMenuName = menu.Name;
      if (auto s = tx.Create(p); !s.ok()) return s;
    }
    for (auto b : menu.MenuBtn) {
      b.SysBaseMenuName = menu.Name;
      if (auto s = tx.Create(b); !s.ok()) return s;
    }
    for (auto a : menu.SysAuthoritys) {
      // A role already stored is left as it is; the link row is written either way.
      auto added = tx.CreateIgnore(a);
      if (!added.ok()) return added.error();
      ms::SysAuthorityMenu link{menu.Name, a.AuthorityId};
      if (auto s = tx.Create(link); !s.ok()) return s;
    }
    return Ok();
  });
}

}  // namespace

Status CheckMenuName(const std::string& name) {
  if (name == "0") return Error(kErrMenuNameZero);
  return Ok();
}

Result<std::vector<ms::SysMenu>> MenuService::GetMenuTree(uint64_t authority_id) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  auto names = LinkedMenuNames(db, authority_id);
  if (!names.ok()) return names.error();
  std::vector<ms::SysBaseMenu> rows;
  if (auto st = MenusByNames(db, *names, rows); !st.ok()) return st.error();
  if (auto st = orm::PreloadHasMany(db, rows, &ms::SysBaseMenu::Parameters, "name", "sys_base_menu_name"); !st.ok())
    return st.error();

  std::vector<ms::SysAuthorityBtn> grants;
  if (auto st = db.Model<ms::SysAuthorityBtn>().Where("authority_id = ?", authority_id).Find(grants); !st.ok())
    return st.error();
  // The grant names its button by number, the button's key is its text
  // name: they meet on the decimal text, compared as text.
  std::set<std::string> wanted;
  // Example: a grant with SysBaseMenuBtnID 12 looks for a button whose Name is "12".
  for (auto& g : grants) wanted.insert(std::to_string(g.SysBaseMenuBtnID));
  std::map<std::string, ms::SysBaseMenuBtn> buttons;
  if (!wanted.empty()) {
    std::vector<ms::SysBaseMenuBtn> found;
    std::vector<std::string> keys(wanted.begin(), wanted.end());
    if (auto st = db.Model<ms::SysBaseMenuBtn>().Where("name IN ?", keys).Find(found); !st.ok()) return st.error();
    for (auto& b : found)
      if (wanted.count(b.Name)) buttons[b.Name] = b;
  }
  std::map<std::string, std::map<std::string, uint64_t>> btn_map;
  for (auto& g : grants) {
    auto it = buttons.find(std::to_string(g.SysBaseMenuBtnID));
    // A grant whose button is not found is filed under the empty name, so several such grants of
    // one menu share that single key.
    btn_map[g.SysMenuName][it == buttons.end() ? std::string() : it->second.Name] = authority_id;
  }

  std::map<std::string, std::vector<ms::SysMenu>> groups;
  for (auto& r : rows) {
    ms::SysMenu m;
    m.MenuName = r.Name;
    m.AuthorityId = authority_id;
    m.Parameters = r.Parameters;
    // Btns maps button name to the requested authority id.
    if (auto it = btn_map.find(r.Name); it != btn_map.end()) m.Btns = it->second;
    std::string parent = r.ParentName;
    m.SysBaseMenu = std::move(r);
    groups[parent].push_back(std::move(m));
  }
  // The same walk as BaseTree, over SysMenu values keyed by MenuName.
  std::vector<ms::SysMenu> top = groups["0"];
  std::set<std::string> path{"0"};
  for (auto& m : top)
    FillChildren(
        m, groups, path, [](const ms::SysMenu& x) { return x.MenuName; },
        [](ms::SysMenu& x, std::vector<ms::SysMenu> kids) { x.Children = std::move(kids); });
  return top;
}

Result<std::vector<ms::SysBaseMenu>> MenuService::GetBaseMenuTree() const {
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  std::vector<ms::SysBaseMenu> rows;
  if (auto st = AllMenus(db, rows); !st.ok()) return st.error();
  return BaseTree(std::move(rows));
}

Status MenuService::GetInfoList(std::vector<ms::SysBaseMenu>& list, int64_t& total) const {
  // The total is never set beyond 0; on failure the list is also cleared.
  total = 0;
  auto tree = GetBaseMenuTree();
  if (!tree.ok()) {
    list.clear();
    return tree.error();
  }
  list = std::move(*tree);
  return Ok();
}

Status MenuService::AddBaseMenu(ms::SysBaseMenu menu) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  ms::SysBaseMenu probe;
  auto st = db.Model<ms::SysBaseMenu>().Where("name = ?", menu.Name).First(probe);
  // A successful lookup means the name is taken.
  if (st.ok()) return Error("存在重复name，请修改name");
  // Any lookup error other than not-found is returned as it is, and nothing is inserted.
  if (!orm::IsNotFound(st.error())) return st;
  return InsertMenu(db, std::move(menu));
}

Status MenuService::AddMenu(ms::SysBaseMenu menu) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  ms::SysBaseMenu probe;
  auto st = db.Model<ms::SysBaseMenu>().Where("name = ?", menu.Name).First(probe);
  // Unlike AddBaseMenu, an existing name is success and the stored menu is left unchanged.
  if (st.ok()) return Ok();
  if (!orm::IsNotFound(st.error())) return st;
  return InsertMenu(db, std::move(menu));
}

Status MenuService::AddAuthMenu(const std::string& menu_name, uint64_t authority_id) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  auto n = db.Model<ms::SysAuthorityMenu>()
               .Where("sys_base_menu_name = ? AND sys_authority_authority_id = ?", menu_name, authority_id)
               .Count();
  if (!n.ok()) return n.error();
  // A count above zero means the link exists, and nothing is written.
  if (*n > 0) return Ok();
  ms::SysAuthorityMenu link{menu_name, authority_id};
  return db.Create(link);
}

Status MenuService::SetMenuAuthority(const ms::SysAuthority& auth) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  ms::SysAuthority role;
  // The role must exist before the transaction starts; a missing role returns the lookup error.
  auto st = db.Model<ms::SysAuthority>().Where("authority_id = ?", auth.AuthorityId).First(role);
  if (!st.ok()) return st;
  return db.Transaction([&](orm::DB& tx) -> Status {
    std::vector<orm::Value> keys;
    std::set<std::string> seen;
    for (auto m : auth.SysBaseMenus) {
      // A name sent twice is handled once, the first copy winning.
      if (!seen.insert(m.Name).second) continue;
      ms::SysBaseMenu stored;
      auto found = tx.Model<ms::SysBaseMenu>().Where("name = ?", m.Name).First(stored);
      if (!found.ok()) {
        if (!orm::IsNotFound(found.error())) return found;
        // A menu sent that is not stored yet is stored with what was sent.
        m.Children.clear();
        m.SysAuthoritys.clear();
        if (auto s = InsertMenu(tx, m); !s.ok()) return s;
      }
      // Stored menus and newly inserted ones alike end up in the key list.
      keys.emplace_back(m.Name);
    }
    // The role's links become exactly these names within the same transaction, so a failed insert
    // leaves them as they were.
    return orm::ReplaceMany2Many(tx, role, "SysBaseMenus", keys);
  });
}

Status MenuService::AddMenuAuthority(const std::vector<ms::SysBaseMenu>& menus, uint64_t authority_id) const {
  ms::SysAuthority auth;
  auth.AuthorityId = authority_id;
  auth.SysBaseMenus = menus;
  return SetMenuAuthority(auth);
}

Status MenuService::GetMenuAuthority(const request::GetAuthorityId& info, std::vector<ms::SysMenu>& out) const {
  out.clear();
  orm::DB db = global::KVZ_DB();
  if (!db) return NoDatabase();
  auto names = LinkedMenuNames(db, info.AuthorityId);
  if (!names.ok()) return names.error();
  std::vector<ms::SysBaseMenu> rows;
  // The error is kept, but any rows read are still copied to out before it is returned.
  Status st = MenusByNames(db, *names, rows);
  for (auto& r : rows) {
    ms::SysMenu m;
    m.MenuName = r.Name;
    m.AuthorityId = info.AuthorityId;
    m.SysBaseMenu = std::move(r);
    out.push_back(std::move(m));
  }
  return st;
}

void MenuService::UserAuthorityDefaultRouter(ms::SysUser& user) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return;
  auto names = LinkedMenuNames(db, user.AuthorityId);
  if (!names.ok()) return;
  bool linked = false;
  // Example: DefaultRouter "dashboard" with linked names ["about", "dashboard"] sets linked to
  // true.
  for (auto& n : *names) linked = linked || n == user.Authority.DefaultRouter;
  if (!linked) {
    user.Authority.DefaultRouter = "404";
    return;
  }
  ms::SysBaseMenu menu;
  auto st = db.Model<ms::SysBaseMenu>().Where("name = ?", user.Authority.DefaultRouter).First(menu);
  // Only a not-found result resets the route to "404"; another read error leaves it as it was.
  if (!st.ok() && orm::IsNotFound(st.error())) user.Authority.DefaultRouter = "404";
}

}  // namespace kvz::system
