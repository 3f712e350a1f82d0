/*
 * Opens the relational databases named by the configuration. Gorm dispatches on system.db-type to
 * one opener, which reads its section from KVZ_CONFIG; DBList opens each enabled db-list entry
 * through the ByConfig openers. The MySQL, SQL Server and PostgreSQL paths share helpers that copy
 * the GeneralDB block into a driver record, build its connection text and apply pool sizes through
 * Finish. A main opener turns a connection failure into an empty handle via Unreached; a ByConfig
 * opener returns it as an error with the password masked by Scrub.
 */
#include "core/gorm.h"

#include "config/config.h"
#include "core/internal/gorm.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "utils/orm/connect.h"

namespace kvz::core {

namespace {

// Every relational connection but SQLite: its pool sizes and, when given,
// the table options.
void Finish(orm::DB& db, const config::GeneralDB& g, const std::string& table_options) {
  db.SetMaxIdleConns(static_cast<int>(g.MaxIdleConns));
  db.SetMaxOpenConns(static_cast<int>(g.MaxOpenConns));
  if (!table_options.empty()) db.SetTableOptions(table_options);
}

// A server that cannot be reached leaves the handle absent; a configured
// section says why in the log (never with its password).
orm::DB Unreached(const config::GeneralDB& g, std::string_view kind, const Error& e) {
  // A section without a path or port counts as not configured, so its failure is silent and only
  // the empty handle remains.
  if (g.IsConfiged())
    global::KVZ_LOG().Error("database connection failed",
                            {global::String("type", std::string(kind)), global::Err(Scrub(e.text(), g.Password))});
  return orm::DB();
}

Result<orm::DB> OpenMysql(const config::GeneralDB& g, const std::string& table_options) {
  config::Mysql m;
  // Copies only the GeneralDB part into the driver record so its Dsn can build the text; the
  // DBBASE part holds no data.
  static_cast<config::GeneralDB&>(m) = g;
  orm::Options o = internal::Config(g.Prefix, g.Singular);
  o.default_string_size = 191;
  auto db = orm::OpenDsn(orm::Kind::Mysql, m.Dsn(), o);
  if (!db.ok()) return db.error();
  Finish(*db, g, table_options);
  return db;
}

Result<orm::DB> OpenMssql(const config::GeneralDB& g, const std::string& table_options) {
  config::Mssql m;
  static_cast<config::GeneralDB&>(m) = g;
  orm::Options o = internal::Config(g.Prefix, g.Singular);
  o.default_string_size = 191;
  auto db = orm::OpenDsn(orm::Kind::Mssql, m.Dsn(), o);
  if (!db.ok()) return db.error();
  Finish(*db, g, table_options);
  return db;
}

Result<orm::DB> OpenPgsql(const config::GeneralDB& g) {
  config::Pgsql p;
  static_cast<config::GeneralDB&>(p) = g;
  auto db = orm::OpenDsn(orm::Kind::Postgres, p.Dsn(), internal::Config(g.Prefix, g.Singular));
  if (!db.ok()) return db.error();
  Finish(*db, g, "");
  return db;
}

// No Oracle client library is available to this build: a configured
// oracle section cannot be opened.
Error NoOracle() {
  return Error("oracle: this build has no Oracle client library; use mysql, pgsql, mssql or sqlite");
}

}  // namespace

std::string Scrub(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  // The search resumes six characters on, past the mask just written: text "u:pw@h" with secret
  // "pw" becomes "u:******@h".
  for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 6))
    text.replace(p, secret.size(), "******");
  return text;
}

Result<orm::DB> Gorm() {
  // Any other db-type, the empty one included, falls through to MySQL.
  const std::string t = global::KVZ_CONFIG()->System.DbType;
  if (t == "mssql") return GormMssql();
  if (t == "pgsql") return GormPgSql();
  if (t == "oracle") return GormOracle();
  if (t == "sqlite") return GormSqlite();
  return GormMysql();
}

Result<orm::DB> GormMysql() {
  auto cfg = global::KVZ_CONFIG();
  const auto& m = cfg->Mysql;
  if (m.Dbname.empty()) return orm::DB();
  // The main section's engine only when one is set.
  auto db = OpenMysql(m, m.Engine.empty() ? "" : "ENGINE=" + m.Engine);
  if (!db.ok()) return Unreached(m, "mysql", db.error());
  return db;
}

Result<orm::DB> GormMssql() {
  auto cfg = global::KVZ_CONFIG();
  const auto& m = cfg->Mssql;
  if (m.Dbname.empty()) return orm::DB();
  // SQL Server has no storage engines: no table option.
  auto db = OpenMssql(m, "");
  if (!db.ok()) return Unreached(m, "mssql", db.error());
  return db;
}

Result<orm::DB> GormPgSql() {
  auto cfg = global::KVZ_CONFIG();
  const auto& p = cfg->Pgsql;
  if (p.Dbname.empty()) return orm::DB();
  auto db = OpenPgsql(p);
  if (!db.ok()) return Unreached(p, "pgsql", db.error());
  return db;
}

Result<orm::DB> GormOracle() {
  auto cfg = global::KVZ_CONFIG();
  // Only an empty db-name avoids the NoOracle error.
  if (cfg->Oracle.Dbname.empty()) return orm::DB();
  return NoOracle();
}

Result<orm::DB> GormSqlite() {
  auto cfg = global::KVZ_CONFIG();
  const auto& s = cfg->Sqlite;
  if (s.Dbname.empty()) return orm::DB();
  // Unlike the other main openers, an SQLite failure is returned as an error rather than an empty
  // handle, and no table options are set.
  auto db = orm::OpenDsn(orm::Kind::Sqlite, s.Dsn(), internal::Config(s.Prefix, s.Singular));
  if (!db.ok()) return db.error();
  db->SetMaxIdleConns(static_cast<int>(s.MaxIdleConns));
  db->SetMaxOpenConns(static_cast<int>(s.MaxOpenConns));
  return db;
}

Result<orm::DB> GormMysqlByConfig(const config::GeneralDB& m) {
  if (m.Dbname.empty()) return orm::DB();
  // The db-list path always uses ENGINE=InnoDB and does not read the entry's engine field.
  auto db = OpenMysql(m, "ENGINE=InnoDB");
  if (!db.ok()) return Error(Scrub(db.error().text(), m.Password));
  return db;
}

Result<orm::DB> GormMssqlByConfig(const config::GeneralDB& m) {
  if (m.Dbname.empty()) return orm::DB();
  auto db = OpenMssql(m, "");
  if (!db.ok()) return Error(Scrub(db.error().text(), m.Password));
  return db;
}

Result<orm::DB> GormPgSqlByConfig(const config::GeneralDB& m) {
  if (m.Dbname.empty()) return orm::DB();
  auto db = OpenPgsql(m);
  if (!db.ok()) return Error(Scrub(db.error().text(), m.Password));
  return db;
}

Result<orm::DB> GormOracleByConfig(const config::GeneralDB& m) {
  if (m.Dbname.empty()) return orm::DB();
  return NoOracle();
}

Status DBList() {
  auto cfg = global::KVZ_CONFIG();
  global::DBMap list;
  for (const auto& e : cfg->DBList) {
    if (e.Disable) continue;
    // Starts as an empty handle; an entry with an unknown type is skipped and never reaches the
    // map.
    Result<orm::DB> db = orm::DB();
    if (e.Type == "mysql") db = GormMysqlByConfig(e);
    else if (e.Type == "mssql") db = GormMssqlByConfig(e);
    else if (e.Type == "pgsql") db = GormPgSqlByConfig(e);
    else if (e.Type == "oracle") db = GormOracleByConfig(e);
    else continue;
    // The first failing entry ends the loop before SetDB or SetDBList, so nothing opened so far is
    // published.
    if (!db.ok()) return db.error();
    // A later entry with the same alias replaces the earlier one; an entry with an empty db-name
    // stores an empty handle.
    list[e.AliasName] = *db;
  }
  auto sys = list.find("system");
  if (sys != list.end()) global::SetDB(sys->second);
  global::SetDBList(std::move(list));
  return Ok();
}

}  // namespace kvz::core
