#include "config/gorm.h"

#include <filesystem>

#include "utils/quote.h"

namespace kvz::config {

std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string PgQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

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
  return "host=" + PgQuote(Path) + " user=" + PgQuote(Username) + " password=" + PgQuote(Password) +
         " dbname=" + PgQuote(dbname) + " port=" + PgQuote(Port) + " " + Config;
}

std::string Oracle::Dsn() const {
  return "oracle://" + PercentEncode(Username) + ":" + PercentEncode(Password) + "@" + PercentEncode(Path) + ":" +
         PercentEncode(Port) + "/" + PercentEncode(Dbname) + "?" + Config;
}

std::string Sqlite::Dsn() const {
  return (std::filesystem::path(Path) / (Dbname + ".db")).lexically_normal().string();
}

}  // namespace kvz::config
