#pragma once
// The SQLite driver: a small pool of connections to one database file,
// each with its own prepared-statement cache. Nothing is opened until the
// first statement.
#include <memory>
#include <string>
#include <string_view>

#include "model/system/ent/sql/driver.h"

namespace kvz::ent::sql {

struct SqliteOptions {
  bool foreign_keys = false;  // "_fk" of the data source name
  int busy_timeout_ms = 5000;
  size_t max_idle = 4;
};

// Reads the options that the data source name carries after "?".
SqliteOptions ParseSqliteDSN(std::string_view dsn);

std::shared_ptr<Driver> NewSqliteDriver(std::string dsn);

}  // namespace kvz::ent::sql
