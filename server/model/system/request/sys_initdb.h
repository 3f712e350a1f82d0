#pragma once
// InitDB: the connection data the set-up page sends to init/initdb, with
// the connection texts and configuration sections built from it.
#include <filesystem>
#include <string>

#include "config/gorm.h"
#include "utils/record/record.h"

namespace kvz::request {

struct InitDB {
  std::string DBType;    // "mysql", "pgsql" or "sqlite"; anything else: MySQL
  std::string Host;
  std::string Port;
  std::string UserName;
  std::string Password;
  std::string DBName;    // required
  std::string DBPath;    // directory of the SQLite file

  // The server-level connection text (no database) that creates the
  // database; an empty host or port becomes 127.0.0.1 / 3306 here, in the
  // record as well. Every value is percent-encoded, so that a password
  // holding "@" or ")" stays a password.
  std::string MysqlEmptyDsn() {
    if (Host.empty()) Host = "127.0.0.1";
    if (Port.empty()) Port = "3306";
    config::Mysql m;
    m.Path = Host;
    m.Port = Port;
    m.Username = UserName;
    m.Password = Password;
    return m.Dsn();
  }

  // The same for PostgreSQL, on the maintenance database "postgres"
  // (defaults 127.0.0.1 / 5432); values are single-quoted libpq values.
  std::string PgsqlEmptyDsn() {
    if (Host.empty()) Host = "127.0.0.1";
    if (Port.empty()) Port = "5432";
    config::Pgsql p;
    p.Path = Host;
    p.Port = Port;
    p.Username = UserName;
    p.Password = Password;
    p.Config = "sslmode=disable TimeZone=Asia/Shanghai";
    return p.LinkDsn("postgres");
  }

  // dbPath joined with dbName + ".db", cleaned.
  std::string SqliteEmptyDsn() const {
    return (std::filesystem::path(DBPath) / (DBName + ".db")).lexically_normal().string();
  }

  config::Mysql ToMysqlConfig() const {
    config::Mysql m;
    Fill(m, Host, "charset=utf8mb4&parseTime=True&loc=Local");
    return m;
  }
  config::Pgsql ToPgsqlConfig() const {
    config::Pgsql p;
    Fill(p, Host, "sslmode=disable TimeZone=Asia/Shanghai");
    return p;
  }
  config::Sqlite ToSqliteConfig() const {
    config::Sqlite s;
    Fill(s, DBPath, "");
    return s;
  }

 private:
  void Fill(config::GeneralDB& g, const std::string& path, const char* cfg) const {
    g.Path = path;
    g.Port = Port;
    g.Config = cfg;
    g.Dbname = DBName;
    g.Username = UserName;
    g.Password = Password;
    g.MaxIdleConns = 10;
    g.MaxOpenConns = 100;
    g.LogMode = "error";
  }
};

}  // namespace kvz::request

KVZ_RECORD(kvz::request::InitDB,
           KVZ_FIELD(kvz::request::InitDB, DBType).key("dbType"),
           KVZ_FIELD(kvz::request::InitDB, Host).key("host"),
           KVZ_FIELD(kvz::request::InitDB, Port).key("port"),
           KVZ_FIELD(kvz::request::InitDB, UserName).key("userName"),
           KVZ_FIELD(kvz::request::InitDB, Password).key("password"),
           KVZ_FIELD(kvz::request::InitDB, DBName).key("dbName").required(),
           KVZ_FIELD(kvz::request::InitDB, DBPath).key("dbPath"));
