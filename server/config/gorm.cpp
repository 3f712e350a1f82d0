/*
 * Builds each driver's connection text from its section, escaping every field value except the
 * config options so each driver's usual layout holds. PostgreSQL's text comes from LinkDsn, so Dsn
 * and the text for any other database name share one layout. SQLite's text is a file path, not a
 * server address.
 */
#include "config/gorm.h"

#include <filesystem>

#include "utils/quote.h"

namespace kvz::config {

// Every value escaped with the helpers the openers read them back with
// (orm::DriverText), so no value can change what the text says.
using utils::PercentEncode;
using utils::QuoteKeywordValue;

std::string Mysql::Dsn() const {
  return PercentEncode(Username) + ":" + PercentEncode(Password) + "@tcp(" + PercentEncode(Path) + ":" +
         PercentEncode(Port) + ")/" + PercentEncode(Dbname) + "?" + Config;
}

std::string Mssql::Dsn() const {
  return "sqlserver://" + PercentEncode(Username) + ":" + PercentEncode(Password) + "@" + PercentEncode(Path) +
         ":" + PercentEncode(Port) + "?database=" + PercentEncode(Dbname) + "&encrypt=disable";
}

std::string Pgsql::Dsn() const { return LinkDsn(Dbname); }

std::string Pgsql::LinkDsn(const std::string& dbname) const {
  return "host=" + QuoteKeywordValue(Path) + " user=" + QuoteKeywordValue(Username) + " password=" + QuoteKeywordValue(Password) +
         " dbname=" + QuoteKeywordValue(dbname) + " port=" + QuoteKeywordValue(Port) + " " + Config;
}

std::string Oracle::Dsn() const {
  return "oracle://" + PercentEncode(Username) + ":" + PercentEncode(Password) + "@" + PercentEncode(Path) + ":" +
         PercentEncode(Port) + "/" + PercentEncode(Dbname) + "?" + Config;
}

// Example: path "./data/" and db-name "app" give "data/app.db", since lexically_normal drops the
// "." element.
std::string Sqlite::Dsn() const {
  return (std::filesystem::path(Path) / (Dbname + ".db")).lexically_normal().string();
}

}  // namespace kvz::config
