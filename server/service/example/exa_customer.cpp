/*
 * Implements the customer service and the role lookup on the global database handle. Each method
 * first fetches the handle through Db and returns its error when it is unset, then runs one or
 * more ORM queries. The list first loads the caller's role with its data authorities through
 * GetAuthorityInfo, then counts and pages the customers owned by those roles and attaches each
 * customer's user. An update counts rows first to choose between updating a live row, reviving a
 * soft-deleted one, or inserting a new one.
 */
#include "service/example/exa_customer.h"

#include "global/db.h"
#include "utils/orm/associations.h"

namespace kvz::example {

using model::system::SysAuthority;
using model::system::SysUser;

namespace {

Result<orm::DB> Db() {
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("db no init");
  return db;
}

}  // namespace

Result<SysAuthority> GetAuthorityInfo(uint64_t authority_id) {
  auto db = Db();
  if (!db.ok()) return db.error();
  // A one-element vector because PreloadMany2Many works on a vector of records; First fills
  // found[0], and the preload then attaches its data authorities.
  std::vector<SysAuthority> found(1);
  if (auto st = db->Model<SysAuthority>().Where("authority_id = ?", authority_id).First(found[0]); !st.ok())
    return st.error();
  if (auto st = orm::PreloadMany2Many(*db, found, &SysAuthority::DataAuthorityId, "DataAuthorityId"); !st.ok())
    return st.error();
  return found[0];
}

Status CustomerService::CreateExaCustomer(ExaCustomer e) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  // Only the customer's own columns are written; an embedded user is not.
  e.SysUser = SysUser{};
  return db->Create(e);
}

Status CustomerService::DeleteExaCustomer(const ExaCustomer& e) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  auto n = db->Model<ExaCustomer>().Where("id = ?", e.Model.ID).Delete();
  return n.ok() ? Ok() : Status(n.error());
}

Status CustomerService::UpdateExaCustomer(const ExaCustomer& e) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  std::vector<std::pair<std::string, orm::Value>> sets = {
      {"customer_name", e.CustomerName},
      {"customer_phone_data", e.CustomerPhoneData},
      {"sys_user_id", e.SysUserID},
      {"sys_user_authority_id", e.SysUserAuthorityID},
      {"updated_at", Time::Now()},
  };
  // This count skips soft-deleted rows. Only when it is 0 does the Unscoped count look for a
  // deleted row, and only when that is 0 too is a row inserted.
  auto live = db->Model<ExaCustomer>().Where("id = ?", e.Model.ID).Count();
  if (!live.ok()) return live.error();
  if (*live > 0) {
    // Only a live row gets created_at written, taken from the caller's record; a revived row keeps
    // its stored creation time.
    auto with_created = sets;
    with_created.emplace_back("created_at", e.Model.CreatedAt);
    auto n = db->Model<ExaCustomer>().Where("id = ?", e.Model.ID).UpdateColumns(with_created);
    return n.ok() ? Ok() : Status(n.error());
  }
  auto any = db->Model<ExaCustomer>().Unscoped().Where("id = ?", e.Model.ID).Count();
  if (!any.ok()) return any.error();
  if (*any > 0) {
    // A soft-deleted row of that ID: overwritten and live again, its
    // creation time kept.
    sets.emplace_back("deleted_at", orm::Null{});
    auto n = db->Model<ExaCustomer>().Unscoped().Where("id = ?", e.Model.ID).UpdateColumns(sets);
    return n.ok() ? Ok() : Status(n.error());
  }
  // Neither count found the ID, so a copy is inserted under the caller's ID, with no embedded user
  // and no deletion time.
  ExaCustomer row = e;
  row.SysUser = SysUser{};
  row.Model.DeletedAt.reset();
  return db->Create(row);
}

Result<ExaCustomer> CustomerService::GetExaCustomer(uint64_t id) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  ExaCustomer c;
  if (auto st = db->Model<ExaCustomer>().Where("id = ?", id).First(c); !st.ok()) return st.error();
  return c;
}

Result<CustomerPage> CustomerService::GetCustomerInfoList(uint64_t authority_id, const request::PageInfo& info) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  auto role = GetAuthorityInfo(authority_id);
  if (!role.ok()) return role.error();
  std::vector<uint64_t> ids;
  for (const auto& a : role->DataAuthorityId) ids.push_back(a.AuthorityId);
  CustomerPage page;
  if (ids.empty()) return page;  // "IN ()" is no valid SQL; nobody's data is visible
  auto n = db->Model<ExaCustomer>().Where("sys_user_authority_id IN ?", ids).Count();
  if (!n.ok()) return n.error();
  page.total = *n;
  auto q = db->Model<ExaCustomer>().Where("sys_user_authority_id IN ?", ids).Order("id");
  if (info.PageSize > 0) {
    q.Limit(info.PageSize);
    // For example, PageSize 10 and Page 3 give an offset of 20. Page 1 gives 0 and Page 0 gives
    // -10, and neither sets an offset.
    int64_t offset = static_cast<int64_t>(info.PageSize) * (static_cast<int64_t>(info.Page) - 1);
    if (offset > 0) q.Offset(offset);
  }
  if (auto st = q.Find(page.list); !st.ok()) return st.error();
  // Each listed customer gets the user whose id equals its sys_user_id.
  if (auto st = orm::PreloadBelongsTo(*db, page.list, &ExaCustomer::SysUser, "sys_user_id", "id"); !st.ok())
    return st.error();
  return page;
}

}  // namespace kvz::example
