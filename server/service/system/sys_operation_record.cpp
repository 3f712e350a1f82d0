/*
 * Stores and reads operation records on the global KVZ_DB handle, and each method first returns an
 * error when that handle is not set. A record has its body and response masked before it is
 * inserted. Deletes go by id. The list method builds one filtered query, counts it, then orders
 * and pages the same query, and finally fills each row's user with a separate belongs-to preload.
 * ApplyPageRule and ContainsPattern are the shared helpers for paging and LIKE matching.
 */
#include "service/system/sys_operation_record.h"

#include <limits>

#include "global/db.h"
#include "utils/mask.h"
#include "utils/orm/associations.h"

namespace kvz::service::system {

using model::system::SysOperationRecord;

// Skip is page_size*(page-1), clamped below at 0. For example, page 3 with size 10 gives 20, and
// page 0 with size 10 gives -10, so the offset is 0.
void ApplyPageRule(orm::Query& q, int64_t page, int64_t page_size) {
  q.Limit(page_size < 0 ? -1 : page_size);
  // A product past 64 bits is held at the bound of its sign: a skip that
  // large or that small reads as any other past the last row or before the
  // first.
  int64_t skip = 0;
  // page-1 itself would overflow at the minimum page, so that page is handled together with an
  // overflowing product.
  if (page == std::numeric_limits<int64_t>::min() ||
      __builtin_mul_overflow(page_size, page - 1, &skip))
    skip = (page_size < 0) == (page < 1) ? std::numeric_limits<int64_t>::max() : 0;
  q.Offset(skip > 0 ? skip : 0);
}

std::string ContainsPattern(const std::string& text) { return "%" + text + "%"; }

namespace {
Error NoDB() { return Error("db no init"); }
}  // namespace

Status OperationRecordService::CreateSysOperationRecord(SysOperationRecord rec) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  // The response is masked the same way as the body. Text that is not JSON is kept as it is, as
  // the tests expect.
  rec.Body = utils::MaskSecrets(rec.Body);
  rec.Resp = utils::MaskSecrets(rec.Resp);
  return db.Create(rec);
}

Status OperationRecordService::DeleteSysOperationRecordByIds(const request::IdsReq& ids) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  // An empty id list returns before any statement, so no query is built with an empty IN list.
  if (ids.Ids.empty()) return Ok();
  auto n = db.Model<SysOperationRecord>().Where("id IN ?", orm::Arg(ids.Ids)).Delete();
  if (!n.ok()) return n.error();
  return Ok();
}

Status OperationRecordService::DeleteSysOperationRecord(const SysOperationRecord& rec) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  // A zero key names no row: without it the delete would have no condition.
  if (rec.Model.ID == 0) return Error("delete refused: no conditions given", "missing where");
  auto n = db.Model<SysOperationRecord>().Where("id = ?", rec.Model.ID).Delete();
  if (!n.ok()) return n.error();
  return Ok();
}

Result<SysOperationRecord> OperationRecordService::GetSysOperationRecord(uint64_t id) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  SysOperationRecord rec;
  auto st = db.Model<SysOperationRecord>().Where("id = ?", id).First(rec);
  if (!st.ok()) return st.error();
  return rec;
}

Result<OperationRecordList> OperationRecordService::GetSysOperationRecordInfoList(
    const request::SysOperationRecordSearch& info) const {
  auto db = global::KVZ_DB();
  if (!db) return NoDB();
  const auto& r = info.SysOperationRecord;
  auto q = db.Model<SysOperationRecord>();
  if (!r.Method.empty()) q.Where("method = ?", r.Method);
  if (!r.Path.empty()) q.Where("path LIKE ?", ContainsPattern(r.Path));
  if (r.Status != 0) q.Where("status = ?", r.Status);
  OperationRecordList out;
  // The count runs before Order, Limit and Offset are added, so Total counts every matching row
  // and not just the page.
  auto total = q.Count();
  if (!total.ok()) return total.error();
  out.Total = *total;
  q.Order("id desc");
  ApplyPageRule(q, info.PageInfo.Page, info.PageInfo.PageSize);
  auto st = q.Find(out.List);
  if (!st.ok()) return st.error();
  // Users are attached after the page is fetched, so only the users of the rows on this page are
  // looked up.
  st = orm::PreloadBelongsTo(db, out.List, &SysOperationRecord::User, "user_id", "id");
  if (!st.ok()) return st.error();
  return out;
}

OperationRecordService& OperationRecordServiceApp() {
  static OperationRecordService s;
  return s;
}

}  // namespace kvz::service::system
