#include "utils/db_automation.h"

#include <algorithm>
#include <chrono>

#include "utils/duration.h"
#include "utils/orm/db.h"
#include "utils/time.h"

namespace kvz::utils {

Status ClearTable(const orm::DB& db, const std::string& table_name, const std::string& compare_field,
                  const std::string& interval) {
  if (!db) return Error("db Cannot be empty");
  auto duration = ParseStdDuration(interval);
  if (!duration) return duration.error();
  if (duration->count() < 0) return Error("parse duration < 0");

  auto has_table = db.HasTable(table_name);
  if (!has_table) return has_table.error();
  if (!*has_table) return Error("table " + table_name + " does not exist");
  auto columns = db.Columns(table_name);
  if (!columns) return columns.error();
  if (std::find(columns->begin(), columns->end(), compare_field) == columns->end())
    return Error("column " + compare_field + " does not exist in table " + table_name);

  const auto& d = db.dialect();
  // SQLite keeps times as texts in the offset each row was written in (a
  // change of zone or of daylight saving leaves them mixed), so there the
  // comparison is between instants, not texts. The other databases store
  // times in time types and compare instants themselves.
  std::string column = d.Quote(compare_field);
  std::string sql = "DELETE FROM " + d.Quote(table_name) + " WHERE ";
  if (d.kind() == orm::Kind::Sqlite) {
    std::string fn(kInstantFunction);
    sql += fn + "(" + column + ") < " + fn + "(?)";
  } else {
    sql += column + " < ?";
  }
  Time cutoff = Time::Now().Add(-*duration);

  // This statement is always logged, whatever the handle's log level.
  orm::LogConfig log = db.options().log;
  bool logged_by_handle = log.level == orm::LogLevel::Info;
  auto t0 = std::chrono::steady_clock::now();
  auto rows = db.Exec(sql, {orm::Arg(cutoff)});
  if (!logged_by_handle) {
    log.level = orm::LogLevel::Info;
    orm::LogStatement(log, orm::RenderSql(sql, {orm::Value(cutoff)}, d),
                      std::chrono::steady_clock::now() - t0, rows ? *rows : -1, rows ? nullptr : &rows.error());
  }
  if (!rows) return rows.error();
  return Ok();
}

}  // namespace kvz::utils
