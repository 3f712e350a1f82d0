/*
 * Reads, replaces and checks a role's button grants on one menu, each stored row pairing a role
 * id, a menu name and a button number. Every call gets the main database through MainDB, which
 * turns a missing handle into an error. SetAuthorityBtn deletes the old rows and inserts the new
 * ones inside one transaction, so a failed insert does not leave the menu half granted.
 */
#include "service/system/sys_authority_btn.h"

#include <charconv>

#include "global/db.h"
#include "model/system/identity.h"

namespace kvz::system {

namespace {

using model::system::SysAuthorityBtn;

constexpr const char* kInUse = "此按钮正在被使用无法删除";

Result<orm::DB> MainDB() {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  return db;
}

}  // namespace

Result<model::system::response::SysAuthorityBtnRes> AuthorityBtnService::GetAuthorityBtn(const Req& req) const {
  auto db = MainDB();
  if (!db) return db.error();
  std::vector<SysAuthorityBtn> rows;
  if (auto st = db->Model<SysAuthorityBtn>()
                    .Where("authority_id = ? AND sys_menu_name = ?", req.AuthorityId, req.MenuName)
                    .Find(rows);
      !st)
    return st.error();
  model::system::response::SysAuthorityBtnRes res;
  // Selected keeps no value when no row matches, and the route answers that as null rather than as
  // an empty list.
  if (!rows.empty()) {
    res.Selected.emplace();
    for (const auto& r : rows) res.Selected->push_back(r.SysBaseMenuBtnID);
  }
  return res;
}

Status AuthorityBtnService::SetAuthorityBtn(const Req& req) const {
  auto db = MainDB();
  if (!db) return db.error();
  return db->Transaction([&](orm::DB& tx) -> Status {
    auto n = tx.Model<SysAuthorityBtn>()
                 .Where("authority_id = ? AND sys_menu_name = ?", req.AuthorityId, req.MenuName)
                 .Delete();
    if (!n) return n.error();
    for (uint64_t id : req.Selected) {
      SysAuthorityBtn row;
      row.AuthorityId = req.AuthorityId;
      row.SysMenuName = req.MenuName;
      row.SysBaseMenuBtnID = id;
      if (auto st = tx.Create(row); !st) return st;
    }
    return Ok();
  });
}

Status AuthorityBtnService::CanRemoveAuthorityBtn(const std::string& id) const {
  // The grants hold numbers: a text that is no number can be held by none
  // (and is never compared with the column, whose conversion rules differ
  // between databases).
  uint64_t n = 0;
  auto r = std::from_chars(id.data(), id.data() + id.size(), n);
  if (id.empty() || r.ec != std::errc() || r.ptr != id.data() + id.size()) return Ok();
  auto db = MainDB();
  // Without a database the button is reported in use, so no removal goes ahead when the check
  // cannot run.
  if (!db) return Error(kInUse);
  SysAuthorityBtn row;
  auto st = db->Model<SysAuthorityBtn>().Where("sys_base_menu_btn_id = ?", n).Take(row);
  // Only a not-found answer frees the button; any other lookup error also reports it in use.
  if (!st.ok() && orm::IsNotFound(st.error())) return Ok();
  return Error(kInUse);
}

}  // namespace kvz::system
