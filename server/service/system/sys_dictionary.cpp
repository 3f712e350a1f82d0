/*
 * Stores dictionaries and their entries through global::KVZ_DB and fails with "db no init" when
 * that handle is not set. A type must be unused before a create, and before an update that changes
 * it; TypeIsFree checks this. Creation inserts the dictionary and then its entries in one
 * transaction, each entry taking the new dictionary's id. Deletion removes the dictionary and then
 * its entries as two separate statements. Look-ups return one dictionary with its enabled entries,
 * or a filtered list with the total count before paging.
 */
#include "service/system/sys_dictionary.h"

#include "global/db.h"
#include "service/system/sys_operation_record.h"
#include "utils/orm/db.h"

namespace kvz::service::system {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;

namespace {

Error NoDB() { return Error("db no init"); }

// Only a clean "not found" frees a type: a failed look-up refuses as well.
Status TypeIsFree(const orm::DB& db, const std::string& type) {
  SysDictionary found;
  auto st = db.Model<SysDictionary>().Where(db.dialect().Quote("type") + " = ?", type).First(found);
  if (!st.ok() && orm::IsNotFound(st.error())) return Ok();
  return Error(kDictionaryTypeTaken);
}

// An unset status becomes SQL NULL, so an update clears the column instead of leaving it
// unchanged.
orm::Value StatusValue(const std::optional<bool>& s) { return s ? orm::Value(*s) : orm::Value(orm::Null{}); }

}  // namespace

Status DictionaryService::CreateSysDictionary(SysDictionary dict) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  auto free = TypeIsFree(db, dict.Type);
  if (!free.ok()) return free;
  // The dictionary and the entries it brings land together or not at all.
  return db.Transaction([&](orm::DB& tx) -> Status {
    auto st = tx.Create(dict);
    if (!st.ok()) return st;
    for (auto& d : dict.SysDictionaryDetails) {
      // The id is read after tx.Create(dict), so the dictionary must be inserted before its
      // entries.
      d.SysDictionaryID = static_cast<int64_t>(dict.Model.ID);
      st = tx.Create(d);
      if (!st.ok()) return st;
    }
    return Ok();
  });
}

Status DictionaryService::DeleteSysDictionary(const SysDictionary& dict) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  SysDictionary stored;
  auto st = db.Model<SysDictionary>().Where("id = ?", dict.Model.ID).First(stored);
  if (!st.ok()) {
    // Only a missing dictionary maps to kDictionaryMissing; other look-up errors are returned as
    // they are.
    if (orm::IsNotFound(st.error())) return Error(kDictionaryMissing);
    return st;
  }
  std::vector<SysDictionaryDetail> entries;
  st = db.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", stored.Model.ID).Find(entries);
  if (!st.ok()) return st;
  auto n = db.Model<SysDictionary>().Where("id = ?", stored.Model.ID).Delete();
  if (!n.ok()) return n.error();
  // The entry delete runs only if the earlier read found entries.
  if (!entries.empty()) {
    auto m = db.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", stored.Model.ID).Delete();
    if (!m.ok()) return m.error();
  }
  return Ok();
}

Status DictionaryService::UpdateSysDictionary(const SysDictionary& dict) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  SysDictionary stored;
  auto st = db.Model<SysDictionary>().Where("id = ?", dict.Model.ID).First(stored);
  // Here a missing dictionary is returned as the store's own not-found error.
  if (!st.ok()) return st;
  if (stored.Type != dict.Type) {
    auto free = TypeIsFree(db, dict.Type);
    if (!free.ok()) return free;
  }
  // All four columns are written, so an empty Name or Desc overwrites the stored value.
  auto n = db.Model<SysDictionary>()
               .Where("id = ?", stored.Model.ID)
               .UpdateColumns({{"name", orm::Value(dict.Name)},
                               {"type", orm::Value(dict.Type)},
                               {"status", StatusValue(dict.Status)},
                               {"desc", orm::Value(dict.Desc)}});
  if (!n.ok()) return n.error();
  return Ok();
}

Result<SysDictionary> DictionaryService::GetSysDictionary(const std::string& type, uint64_t id,
                                                          std::optional<bool> status) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  // With no status given, only an enabled dictionary is returned.
  bool want = status.value_or(true);
  SysDictionary dict;
  // A row matching either the type or the id qualifies, and First returns one of them.
  auto st = db.Model<SysDictionary>()
                .Where(db.dialect().Quote("type") + " = ? OR id = ?", type, id)
                .Where(db.dialect().Quote("status") + " = ?", want)
                .First(dict);
  if (!st.ok()) return st.error();
  // Only enabled entries are loaded, ordered by sort and then by id for ties.
  st = db.Model<SysDictionaryDetail>()
           .Where("sys_dictionary_id = ?", dict.Model.ID)
           .Where(db.dialect().Quote("status") + " = ?", true)
           .Order(db.dialect().Quote("sort"))
           .Order("id")
           .Find(dict.SysDictionaryDetails);
  if (!st.ok()) return st.error();
  return dict;
}

Result<DictionaryList> DictionaryService::GetSysDictionaryInfoList(const request::SysDictionarySearch& info) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  const auto& d = db.dialect();
  const auto& r = info.SysDictionary;
  auto q = db.Model<SysDictionary>();
  // Column names quoted: "desc" is a reserved word.
  if (!r.Name.empty()) q.Where(d.Quote("name") + " LIKE ?", ContainsPattern(r.Name));
  if (!r.Type.empty()) q.Where(d.Quote("type") + " LIKE ?", ContainsPattern(r.Type));
  if (r.Status) q.Where(d.Quote("status") + " = ?", *r.Status);
  if (!r.Desc.empty()) q.Where(d.Quote("desc") + " LIKE ?", ContainsPattern(r.Desc));
  DictionaryList out;
  // The count runs before ordering and paging, so Total covers every match, not just one page.
  auto total = q.Count();
  if (!total.ok()) return total.error();
  out.Total = *total;
  q.Order("id");
  ApplyPageRule(q, info.PageInfo.Page, info.PageInfo.PageSize);
  auto st = q.Find(out.List);
  if (!st.ok()) return st.error();
  return out;
}

DictionaryService& DictionaryServiceApp() {
  // A function-local static: one instance, built on the first call.
  static DictionaryService s;
  return s;
}

}  // namespace kvz::service::system
