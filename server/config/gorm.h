#pragma once
// The database sections of the configuration: the block every section
// shares (GeneralDB), the five main sections and the db-list entries.
#include <cstdint>
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

struct GeneralDB {
  std::string Path;      // host (sqlite: the directory of the file)
  std::string Port;
  std::string Config;    // driver options, appended as given
  std::string Dbname;    // empty: the section is not configured
  std::string Username;
  std::string Password;
  std::string Prefix;    // table-name prefix
  bool Singular = false; // derived table names in the singular
  std::string Engine;
  int64_t MaxIdleConns = 0;
  int64_t MaxOpenConns = 0;
  std::string LogMode;
  bool LogZap = false;

  // True when db-name, path and port are all set.
  bool IsConfiged() const { return !Dbname.empty() && !Path.empty() && !Port.empty(); }
};

// The one operation the SQL log level is read through.
struct DBBASE {
  virtual ~DBBASE() = default;
  virtual std::string GetLogMode() const = 0;
};

// Connection texts keep the usual layout of each driver; every value in them
// is quoted or escaped for that driver, so a password holding a space, "@",
// "/" or "host=" can never change where or how the connection goes. The
// `config` text is appended as given: it is driver options by design.
struct Mysql : GeneralDB, DBBASE {
  // username ":" password "@tcp(" path ":" port ")/" db-name "?" config, with
  // user, password, host, port and database name percent-encoded.
  std::string Dsn() const;
  std::string GetLogMode() const override { return LogMode; }
};

struct Mssql : GeneralDB, DBBASE {
  // "sqlserver://" user ":" password "@" path ":" port "?database=" db-name
  // "&encrypt=disable", every value percent-encoded.
  std::string Dsn() const;
  std::string GetLogMode() const override { return LogMode; }
};

struct Pgsql : GeneralDB, DBBASE {
  // "host=" path " user=" ... " port=" port " " config, each value a
  // single-quoted libpq value.
  std::string Dsn() const;
  // The same text for another database name.
  std::string LinkDsn(const std::string& dbname) const;
  std::string GetLogMode() const override { return LogMode; }
};

struct Oracle : GeneralDB, DBBASE {
  // "oracle://" user ":" password "@" path ":" port "/" db-name "?" config.
  std::string Dsn() const;
  std::string GetLogMode() const override { return LogMode; }
};

struct Sqlite : GeneralDB, DBBASE {
  // path joined with db-name + ".db".
  std::string Dsn() const;
  std::string GetLogMode() const override { return LogMode; }
};

// One db-list entry.
struct SpecializedDB : GeneralDB {
  std::string Type;      // "mysql", "mssql", "pgsql" or "oracle"
  std::string AliasName;
  bool Disable = false;
};

}  // namespace kvz::config

// The GeneralDB keys, listed once and used by every section's description.
#define KVZ_GENERALDB_FIELDS(T)                              \
  KVZ_FIELD(T, Path).key("path"),                            \
  KVZ_FIELD(T, Port).key("port"),                            \
  KVZ_FIELD(T, Config).key("config"),                        \
  KVZ_FIELD(T, Dbname).key("db-name"),                       \
  KVZ_FIELD(T, Username).key("username"),                    \
  KVZ_FIELD(T, Password).key("password"),                    \
  KVZ_FIELD(T, Prefix).key("prefix"),                        \
  KVZ_FIELD(T, Singular).key("singular"),                    \
  KVZ_FIELD(T, Engine).key("engine"),                        \
  KVZ_FIELD(T, MaxIdleConns).key("max-idle-conns"),          \
  KVZ_FIELD(T, MaxOpenConns).key("max-open-conns"),          \
  KVZ_FIELD(T, LogMode).key("log-mode"),                     \
  KVZ_FIELD(T, LogZap).key("log-zap")

KVZ_RECORD(kvz::config::GeneralDB, KVZ_GENERALDB_FIELDS(kvz::config::GeneralDB));
KVZ_RECORD(kvz::config::Mysql, KVZ_GENERALDB_FIELDS(kvz::config::Mysql));
KVZ_RECORD(kvz::config::Mssql, KVZ_GENERALDB_FIELDS(kvz::config::Mssql));
KVZ_RECORD(kvz::config::Pgsql, KVZ_GENERALDB_FIELDS(kvz::config::Pgsql));
KVZ_RECORD(kvz::config::Oracle, KVZ_GENERALDB_FIELDS(kvz::config::Oracle));
KVZ_RECORD(kvz::config::Sqlite, KVZ_GENERALDB_FIELDS(kvz::config::Sqlite));
KVZ_RECORD(kvz::config::SpecializedDB,
  KVZ_FIELD(kvz::config::SpecializedDB, Disable).key("disable"),
  KVZ_FIELD(kvz::config::SpecializedDB, Type).key("type"),
  KVZ_FIELD(kvz::config::SpecializedDB, AliasName).key("alias-name"),
  KVZ_GENERALDB_FIELDS(kvz::config::SpecializedDB));
