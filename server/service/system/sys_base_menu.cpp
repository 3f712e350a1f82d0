// BaseMenuService: delete, update and read of single menus.
#include "global/db.h"
#include "global/log.h"
#include "service/system/sys_menu.h"
#include "utils/orm/associations.h"

namespace kvz::system {

namespace ms = model::system;

// Refuses while any menu names this one as its parent. Otherwise it loads the menu with its roles
// and deletes the row. The parameter, button and role-button cleanup below runs whatever the
// lookup gave. A failed lookup or delete is returned only after that cleanup.
Status BaseMenuService::DeleteBaseMenu(const std::string& name) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("none connected database");
  auto children = db.Model<ms::SysBaseMenu>().Where("parent_name = ?", name).Count();
  if (!children.ok()) return children.error();
  if (*children > 0) return Error("此菜单存在子菜单不可删除");

  std::vector<ms::SysBaseMenu> menu;
  Status loaded = db.Model<ms::SysBaseMenu>().Where("name = ?", name).Find(menu);
  // Find gives an empty vector, not an error, for an unknown name; it is turned into the not-found
  // error, with the same text in both parts.
  if (loaded.ok() && menu.empty()) loaded = Error(std::string(orm::kNotFound), std::string(orm::kNotFound));
  // The roles are preloaded before the row is deleted, because their ids are needed afterwards to
  // remove this menu's join rows.
  if (loaded.ok()) loaded = orm::PreloadMany2Many(db, menu, &ms::SysBaseMenu::SysAuthoritys, "SysAuthoritys");
  if (loaded.ok()) {
    auto del = db.Model<ms::SysBaseMenu>().Where("name = ?", name).Delete();
    if (!del.ok()) loaded = del.error();
  }
  // Parameters go for good, buttons are only marked deleted; neither
  // failure is reported.
  (void)db.Model<ms::SysBaseMenuParameter>().Where("sys_base_menu_name = ?", name).Delete();
  (void)db.Model<ms::SysBaseMenuBtn>().Where("sys_base_menu_name = ?", name).Delete();
  auto grants = db.Model<ms::SysAuthorityBtn>().Where("sys_menu_name = ?", name).Delete();
  if (!grants.ok()) return grants.error();
  // A non-empty menu is guaranteed here, since the empty case became an error at the lookup. With
  // roles 888 and 9528 loaded, the join rows matching IN (888, 9528) are removed and Ok is
  // returned.
  if (loaded.ok() && !menu.front().SysAuthoritys.empty()) {
    std::vector<uint64_t> roles;
    for (auto& a : menu.front().SysAuthoritys) roles.push_back(a.AuthorityId);
    auto links = db.Model<ms::SysAuthorityMenu>()
                     .Where("sys_base_menu_name = ? AND sys_authority_authority_id IN ?", name, roles)
                     .Delete();
    if (!links.ok()) return links.error();
    return Ok();
  }
  // Reached when the lookup, preload or delete failed, or when the menu had no roles. In the last
  // case it is Ok.
  return loaded;
}

// After the name check, every write happens in one transaction. The parameters and buttons are
// replaced by those in the request, then the menu's own columns are overwritten. Any error rolls
// back all of it.
Status BaseMenuService::UpdateBaseMenu(const ms::SysBaseMenu& m) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("none connected database");
  if (auto st = CheckMenuName(m.Name); !st.ok()) return st;
  Status st = db.Transaction([&](orm::DB& tx) -> Status {
    ms::SysBaseMenu old;
    auto found = tx.Model<ms::SysBaseMenu>().Where("name = ?", m.Name).First(old);
    // Only a not-found result is tolerated, so a missing menu does not stop the transaction.
    if (!found.ok() && !orm::IsNotFound(found.error())) return found;
    // Unscoped removes the rows for good, including those already marked deleted, before the
    // request's rows are created.
    auto p = tx.Model<ms::SysBaseMenuParameter>().Unscoped().Where("sys_base_menu_name = ?", m.Name).Delete();
    if (!p.ok()) return p.error();
    auto b = tx.Model<ms::SysBaseMenuBtn>().Unscoped().Where("sys_base_menu_name = ?", m.Name).Delete();
    if (!b.ok()) return b.error();
    // Each element is a copy, so the request is untouched while its menu name is set.
    for (auto param : m.Parameters) {
      param.SysBaseMenuName = m.Name;
      if (auto s = tx.Create(param); !s.ok()) return s;
    }
    for (auto btn : m.MenuBtn) {
      btn.SysBaseMenuName = m.Name;
      // A button that arrives with a deletion mark is created live.
      btn.DeletedAt.reset();
      if (auto s = tx.Create(btn); !s.ok()) return s;
    }
    // Every display column is taken from the request, zero values
    // included; the name is the key and never changes.
    auto n = tx.Model<ms::SysBaseMenu>()
                 .Where("name = ?", m.Name)
                 .UpdateColumns({{"keep_alive", m.Meta.KeepAlive},
                                 {"close_tab", m.Meta.CloseTab},
                                 {"default_menu", m.Meta.DefaultMenu},
                                 {"parent_name", m.ParentName},
                                 {"path", m.Path},
                                 {"hidden", m.Hidden},
                                 {"component", m.Component},
                                 {"title", m.Meta.Title},
                                 {"active_name", m.Meta.ActiveName},
                                 {"icon", m.Meta.Icon},
                                 {"sort", m.Sort},
                                 {"updated_at", Time::Now()}});
    if (!n.ok()) return n.error();
    return Ok();
  });
  // Failures are only logged at debug level; the caller gets the status unchanged.
  if (!st.ok()) global::KVZ_LOG().Debug(st.error().text());
  return st;
}

// Loads the menu by name, then fills its buttons and parameters by matching sys_base_menu_name to
// the menu's name.
Result<ms::SysBaseMenu> BaseMenuService::GetBaseMenuByName(const std::string& name) const {
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("none connected database");
  std::vector<ms::SysBaseMenu> menu;
  auto st = db.Model<ms::SysBaseMenu>().Where("name = ?", name).Find(menu);
  if (!st.ok()) return st.error();
  if (menu.empty()) return Error(std::string(orm::kNotFound), std::string(orm::kNotFound));
  if (auto s = orm::PreloadHasMany(db, menu, &ms::SysBaseMenu::MenuBtn, "name", "sys_base_menu_name"); !s.ok())
    return s.error();
  if (auto s = orm::PreloadHasMany(db, menu, &ms::SysBaseMenu::Parameters, "name", "sys_base_menu_name"); !s.ok())
    return s.error();
  // Only the first match is returned.
  return menu.front();
}

}  // namespace kvz::system
