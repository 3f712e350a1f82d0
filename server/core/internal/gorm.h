#pragma once
// The options every relational connection shares: table naming from the
// section's prefix and singular flag, no foreign keys in migrations, and the
// SQL log at the level of the main section chosen by system.db-type.
#include <string>

#include "utils/orm/db.h"

namespace kvz::config { struct Server; }

namespace kvz::core::internal {

// The log-mode that sets the SQL log level: pgsql.log-mode for "pgsql",
// oracle.log-mode for "oracle", mysql.log-mode for anything else.
std::string LogModeFor(const config::Server& cfg);

// The options with the given table prefix and singular flag.
orm::Options Config(const std::string& prefix, bool singular);
orm::Options Config(const config::Server& cfg, const std::string& prefix, bool singular);

}  // namespace kvz::core::internal
