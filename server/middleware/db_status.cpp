#include "middleware/db_status.h"

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "middleware/reply.h"

namespace kvz::middleware {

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
    OkWithDetailed(c, "{}", "数据库未连接");
  } else {
    OkWithDetailed(c, R"({"needInit":true})", "数据库未初始化");
  }
  c.Abort();
}

http::HandlerFunc DbStatusCheck() { return DbStatusCheckHandle; }

}  // namespace kvz::middleware
