/*
 * Create, delete, update, read and list dictionary entries over the global database. Each method
 * first fetches global::KVZ_DB and answers "db no init" when none is set. The update is an upsert
 * inside one transaction: it writes every column over any row of that id and inserts the entry
 * when no row has the id. The list builds one filtered query, counts it, then orders and pages the
 * same query.
 */
#include "service/system/sys_dictionary_detail.h"

#include "global/db.h"
#include "service/system/sys_operation_record.h"
#include "utils/orm/db.h"

namespace kvz::service::system {

using model::system::SysDictionaryDetail;

namespace {
Error NoDB() { return Error("db no init"); }
// An unset status becomes SQL NULL, so an entry without a status clears the stored flag instead of
// writing false.
orm::Value StatusValue(const std::optional<bool>& s) { return s ? orm::Value(*s) : orm::Value(orm::Null{}); }
}  // namespace

Status DictionaryDetailService::CreateSysDictionaryDetail(SysDictionaryDetail entry) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  return db.Create(entry);
}

Status DictionaryDetailService::DeleteSysDictionaryDetail(const SysDictionaryDetail& entry) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  // An entry without an ID would leave the delete with no useful condition, so it is refused
  // before any query runs.
  if (entry.Model.ID == 0) return Error("delete refused: no conditions given", "missing where");
  auto n = db.Model<SysDictionaryDetail>().Where("id = ?", entry.Model.ID).Delete();
  if (!n.ok()) return n.error();
  return Ok();
}

Status DictionaryDetailService::UpdateSysDictionaryDetail(SysDictionaryDetail entry) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  // An entry without an ID is inserted, and the database gives it a new one.
  if (entry.Model.ID == 0) return db.Create(entry);
  return db.Transaction([&](orm::DB& tx) -> Status {
    // Every column, over any row of that id, deleted or not. A request
    // without a creation time keeps the stored one rather than wiping it.
    std::vector<std::pair<std::string, orm::Value>> sets = {
        {"label", orm::Value(entry.Label)},
        {"value", orm::Value(entry.Value)},
        {"status", StatusValue(entry.Status)},
        {"sort", orm::Value(entry.Sort)},
        {"sys_dictionary_id", orm::Value(entry.SysDictionaryID)},
        {"deleted_at", orm::Value(orm::Null{})},
    };
    if (!entry.Model.CreatedAt.IsZero()) sets.emplace_back("created_at", orm::Value(entry.Model.CreatedAt));
    // Unscoped makes deleted rows match too, so a row count of 0 means that no row with this id
    // exists at all.
    auto n = tx.Model<SysDictionaryDetail>().Unscoped().Where("id = ?", entry.Model.ID).UpdateColumns(sets);
    if (!n.ok()) return n.error();
    if (*n > 0) return Ok();
    // No row of that id: the entry is inserted under it.
    entry.Model.DeletedAt.reset();
    // The insert runs in the same transaction as the update, so the two steps commit or fail
    // together.
    return tx.Create(entry);
  });
}

Result<SysDictionaryDetail> DictionaryDetailService::GetSysDictionaryDetail(uint64_t id) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  SysDictionaryDetail entry;
  auto st = db.Model<SysDictionaryDetail>().Where("id = ?", id).First(entry);
  if (!st.ok()) return st.error();
  return entry;
}

Result<DictionaryDetailList> DictionaryDetailService::GetSysDictionaryDetailInfoList(
    const request::SysDictionaryDetailSearch& info) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  const auto& d = db.dialect();
  const auto& r = info.SysDictionaryDetail;
  auto q = db.Model<SysDictionaryDetail>();
  // Each filter applies only when set: an empty label, or a value or dictionary id of 0, means no
  // filter, so entries with value 0 cannot be filtered for.
  if (!r.Label.empty()) q.Where(d.Quote("label") + " LIKE ?", ContainsPattern(r.Label));
  if (r.Value != 0) q.Where(d.Quote("value") + " = ?", r.Value);
  if (r.Status) q.Where(d.Quote("status") + " = ?", *r.Status);
  if (r.SysDictionaryID != 0) q.Where("sys_dictionary_id = ?", r.SysDictionaryID);
  DictionaryDetailList out;
  // The count runs before ordering and paging, so Total counts every match and not just the page.
  auto total = q.Count();
  if (!total.ok()) return total.error();
  out.Total = *total;
  // Entries with equal sort numbers fall back to id order, which keeps the pages stable.
  q.Order(d.Quote("sort")).Order("id");
  ApplyPageRule(q, info.PageInfo.Page, info.PageInfo.PageSize);
  auto st = q.Find(out.List);
  if (!st.ok()) return st.error();
  return out;
}

DictionaryDetailService& DictionaryDetailServiceApp() {
  static DictionaryDetailService s;
  return s;
}

}  // namespace kvz::service::system
