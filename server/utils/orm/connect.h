#pragma once
// Connection texts: from the layout the configuration shows (see
// config/gorm.h) to the driver's own, and opening a handle on one.
#include <string>
#include <string_view>

#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::orm {

struct MysqlParams {
  std::string user, password, host, port, db, options;
};

// user ":" password "@tcp(" host ":" port ")/" db "?" options, with the
// values percent-encoded.
Result<MysqlParams> ParseMysqlDsn(std::string_view dsn);

// The driver text of each kind from a configuration connection text:
//   mysql     user:password@tcp(host:port)/db?options
//   postgres  libpq keyword/value text
//   sqlserver sqlserver://user:password@host:port?database=db&...
//   sqlite    a file path
Result<std::string> DriverText(Kind kind, std::string_view dsn);

// An ODBC attribute value in braces, "}" doubled. Not the single-quoted form
// of utils::QuoteKeywordValue that the MySQL and PostgreSQL texts use: ODBC
// reads neither quotes nor backslashes as escapes.
std::string OdbcQuote(std::string_view v);

// Opens a pool on the database a configuration connection text names.
Result<DB> OpenDsn(Kind kind, std::string_view dsn, Options opts);

}  // namespace kvz::orm
