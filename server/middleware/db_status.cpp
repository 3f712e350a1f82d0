/*
 * Answers every request itself while no main database handle exists, and otherwise passes it on.
 * The reply tells the client whether the configured database is only unreachable or still needs
 * its first set-up.
 */
#include "middleware/db_status.h"

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "model/common/response.h"

namespace kvz::middleware {

// Type names must match exactly, including case: "MySQL", an empty type or an unknown type all
// count as not configured.
bool MainDatabaseConfigured(const config::Server& cfg) {
  const std::string& t = cfg.System.DbType;
  if (t == "mysql") return cfg.Mysql.IsConfiged();
  if (t == "mssql") return cfg.Mssql.IsConfiged();
  if (t == "pgsql") return cfg.Pgsql.IsConfiged();
  if (t == "oracle") return cfg.Oracle.IsConfiged();
  if (t == "sqlite") return cfg.Sqlite.IsConfiged();
  return false;
}

void DbStatusCheckHandle(http::Context& c) {
  if (global::KVZ_DB()) return c.Next();
  if (MainDatabaseConfigured(*global::KVZ_CONFIG())) {
    response::OkWithDetailed(response::EmptyData(), "数据库未连接", c);
  } else {
    response::OkWithDetailed(record::ojson{{"needInit", true}}, "数据库未初始化", c);
  }
  // The chain stops after the reply, so no later handler runs without a database.
  c.Abort();
}

http::HandlerFunc DbStatusCheck() { return DbStatusCheckHandle; }

}  // namespace kvz::middleware
