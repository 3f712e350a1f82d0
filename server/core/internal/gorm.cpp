/*
 * Builds the ORM options for a relational connection: the caller's table prefix and singular flag,
 * a 200 ms slow-query threshold, and a log level parsed from the log mode of the section that
 * system.db-type selects.
 */
#include "core/internal/gorm.h"

#include "config/config.h"
#include "global/config.h"

namespace kvz::core::internal {

std::string LogModeFor(const config::Server& cfg) {
  const std::string& t = cfg.System.DbType;
  if (t == "pgsql") return cfg.Pgsql.GetLogMode();
  if (t == "oracle") return cfg.Oracle.GetLogMode();
  return cfg.Mysql.GetLogMode();
}

orm::Options Config(const config::Server& cfg, const std::string& prefix, bool singular) {
  orm::Options o;
  o.table_prefix = prefix;
  o.singular = singular;
  o.log.level = orm::ParseLogMode(LogModeFor(cfg));
  o.log.slow = std::chrono::milliseconds(200);
  return o;
}

orm::Options Config(const std::string& prefix, bool singular) {
  // Reads the process-wide configuration, so that configuration must be loaded before this
  // overload is called.
  return Config(*global::KVZ_CONFIG(), prefix, singular);
}

}  // namespace kvz::core::internal
