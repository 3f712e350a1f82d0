#pragma once
// The first-run database set-up: create and connect the chosen database,
// run the initialisers' table and data passes over it, and write the new
// database section back into the configuration file.
#include <string>

#include "model/system/request/sys_initdb.h"
#include "service/system/sys_initdb.h"
#include "utils/error.h"
#include "utils/orm/dialect.h"

namespace kvz::service::system {

// The database-specific steps of the set-up, in the order the flow calls
// them: EnsureDB, InitTables, InitData, WriteConfig.
class TypedDBInitHandler {
 public:
  virtual ~TypedDBInitHandler() = default;
  // Creates the database when needed and connects; the context gains
  // "config" (the section to write back) and "db" (the new handle).
  virtual Result<InitContext> EnsureDB(const InitContext& ctx, request::InitDB& conf) = 0;
  virtual Status InitData(const InitContext& ctx, initSlice& inits) = 0;
  virtual Status InitTables(const InitContext& ctx, initSlice& inits) = 0;
  virtual Status WriteConfig(const InitContext& ctx) = 0;
};

class MysqlInitHandler : public TypedDBInitHandler {
 public:
  Result<InitContext> EnsureDB(const InitContext& ctx, request::InitDB& conf) override;
  Status InitData(const InitContext& ctx, initSlice& inits) override;
  Status InitTables(const InitContext& ctx, initSlice& inits) override;
  Status WriteConfig(const InitContext& ctx) override;
};

class PgsqlInitHandler : public TypedDBInitHandler {
 public:
  Result<InitContext> EnsureDB(const InitContext& ctx, request::InitDB& conf) override;
  Status InitData(const InitContext& ctx, initSlice& inits) override;
  Status InitTables(const InitContext& ctx, initSlice& inits) override;
  Status WriteConfig(const InitContext& ctx) override;
};

class SqliteInitHandler : public TypedDBInitHandler {
 public:
  Result<InitContext> EnsureDB(const InitContext& ctx, request::InitDB& conf) override;
  Status InitData(const InitContext& ctx, initSlice& inits) override;
  Status InitTables(const InitContext& ctx, initSlice& inits) override;
  Status WriteConfig(const InitContext& ctx) override;
};

// Runs one statement on a connection opened for it alone (the connection
// text in the configuration's layout for that kind), then closes it.
Status createDatabase(const std::string& dsn, orm::Kind driver, const std::string& statement);

// Creates the PostgreSQL database of that name unless it exists, over the
// maintenance connection text.
Status createPgsqlDatabase(const std::string& dsn, const std::string& name);

// Refuses a database name that the connection texts and the configuration
// file could not carry exactly (control characters; for PostgreSQL more
// than 63 bytes or more than one blank; for SQLite a file path read as a
// URI), before anything is created. db_type: "mysql", "pgsql" or "sqlite";
// sqlite_path: the database file, for SQLite.
Status CheckDatabaseName(const std::string& name, const std::string& db_type, const std::string& sqlite_path = {});

// The statements that create a database of exactly the given name: the name
// is a quoted identifier, never spliced raw.
std::string MysqlCreateDatabaseSql(const std::string& name);
std::string PgsqlCreateDatabaseSql(const std::string& name);

class InitDBService {
 public:
  // The whole set-up; success empties the initialiser registry. Only one
  // set-up runs at a time: a request arriving meanwhile fails at once.
  Status InitDB(request::InitDB conf);
};

InitDBService& InitDBServiceApp();

}  // namespace kvz::service::system
