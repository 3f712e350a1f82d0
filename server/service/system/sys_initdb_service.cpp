#include "service/system/sys_initdb_service.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "config/config.h"
#include "core/gorm.h"
#include "global/config.h"
#include "global/db.h"
#include "service/system/sys_env.h"
#include "utils/orm/connect.h"
#include "utils/orm/db.h"
#include "utils/uuid.h"

namespace kvz::service::system {

namespace {

// Driver errors may quote what they were given; a password never reaches a
// log or a reply through them.
Error Scrubbed(const Error& e, const std::string& password) {
  std::string text = core::Scrub(e.text(), password);
  if (text == e.text()) return e;
  return Error(text);
}

// The type text the flow put into the context.
bool TypeIs(const InitContext& ctx, const char* type) {
  const std::string* t = ctx.Get<std::string>("dbtype");
  return t && *t == type;
}

// autocode.root: the parent of the working directory, as an absolute path;
// a directory that cannot be resolved leaves it as it is.
void SetAutocodeRoot() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  std::string root = cwd.parent_path().string();
  global::ChangeConfig([&](config::Server& s) { s.AutoCode.Root = root; });
}

// The set-up connection: no pool sizes, no table prefix, no singular names.
Result<orm::DB> OpenNew(orm::Kind kind, const std::string& dsn, const std::string& password) {
  orm::Options o;
  if (kind == orm::Kind::Mysql) o.default_string_size = 191;
  auto db = orm::OpenDsn(kind, dsn, o);
  if (!db.ok()) return Scrubbed(db.error(), password);
  return db;
}

// system.db-type, the section, a fresh signing key; then the whole record
// into the file (atomically replaced, so a failed write leaves the old file
// whole).
template <class Section>
Status WriteBack(const char* type, const Section& section, Section config::Server::*member) {
  const std::string key = Uuid::NewV4().String();
  return global::WriteBackConfig([&](config::Server& s) {
    s.System.DbType = type;
    s.*member = section;
    s.JWT.SigningKey = key;
  });
}

std::string QuoteIdent(const std::string& name, char q) {
  std::string out(1, q);
  for (char c : name) {
    out += c;
    if (c == q) out += q;
  }
  out += q;
  return out;
}

}  // namespace

Status CheckDatabaseName(const std::string& name, const std::string& db_type, const std::string& sqlite_path) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      return Error("dbName holds a control character: no connection text or configuration file carries it exactly");
  if (db_type == "pgsql") {
    // PostgreSQL cuts longer names to this many bytes, so the database made
    // would not be the one named.
    if (name.size() > 63) return Error("dbName is longer than 63 bytes");
    // The database layer's PostgreSQL driver (SOCI) splits its connection
    // text at blanks again and does not keep a quoted value holding more
    // than one: the database would be created but never opened by its name.
    if (std::count(name.begin(), name.end(), ' ') > 1) return Error("dbName holds more than one blank");
  }
  // SQLite reads a file name beginning with "file:" as a URI, whose query
  // and escapes would name another file.
  if (db_type == "sqlite" && sqlite_path.size() >= 5) {
    std::string head = sqlite_path.substr(0, 5);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "file:") return Error("the database file name may not begin with \"file:\"");
  }
  return Ok();
}

std::string MysqlCreateDatabaseSql(const std::string& name) {
  return "CREATE DATABASE IF NOT EXISTS " + QuoteIdent(name, '`') +
         " DEFAULT CHARACTER SET utf8mb4 DEFAULT COLLATE utf8mb4_general_ci;";
}

std::string PgsqlCreateDatabaseSql(const std::string& name) { return "CREATE DATABASE " + QuoteIdent(name, '"'); }

Status createDatabase(const std::string& dsn, orm::Kind driver, const std::string& statement) {
  orm::Options o;
  o.max_idle_conns = 1;
  o.max_open_conns = 1;
  // Opening makes and checks the first connection (the ping).
  auto db = orm::OpenDsn(driver, dsn, o);
  if (!db.ok()) return db.error();
  auto r = db->Exec(statement);
  db->Close();
  if (!r.ok()) return r.error();
  return Ok();
}

Status createPgsqlDatabase(const std::string& dsn, const std::string& name) {
  orm::Options o;
  o.max_idle_conns = 1;
  o.max_open_conns = 1;
  auto db = orm::OpenDsn(orm::Kind::Postgres, dsn, o);
  if (!db.ok()) return db.error();
  // PostgreSQL has no "if not exists" here: the catalogue is asked first, so
  // that a set-up stopped after the creation can be sent again and finish
  // on the database it made.
  auto rows = db->Raw("SELECT 1 FROM pg_database WHERE datname = ?", {orm::Arg(name)});
  Status st = Ok();
  if (!rows.ok()) st = rows.error();
  else if (rows->empty()) {
    auto r = db->Exec(PgsqlCreateDatabaseSql(name));
    if (!r.ok()) st = r.error();
  }
  db->Close();
  return st;
}

// ---- MySQL ----

Result<InitContext> MysqlInitHandler::EnsureDB(const InitContext& ctx, request::InitDB& conf) {
  if (!TypeIs(ctx, "mysql")) return ErrDBTypeMismatch;
  const config::Mysql section = conf.ToMysqlConfig();
  InitContext next = ctx.WithValue("config", section);
  if (conf.DBName.empty()) return Error("dbName is required");
  if (auto st = CheckDatabaseName(conf.DBName, "mysql"); !st.ok()) return st.error();
  auto st = createDatabase(conf.MysqlEmptyDsn(), orm::Kind::Mysql, MysqlCreateDatabaseSql(conf.DBName));
  if (!st.ok()) return Scrubbed(st.error(), conf.Password);
  // The section keeps host and port as sent; the connection reaches the
  // database just created, through the same defaults as the creation.
  config::Mysql link = section;
  if (link.Path.empty()) link.Path = "127.0.0.1";
  if (link.Port.empty()) link.Port = "3306";
  auto db = OpenNew(orm::Kind::Mysql, link.Dsn(), conf.Password);
  if (!db.ok()) return db.error();
  SetAutocodeRoot();
  return next.WithValue("db", *db);
}

Status MysqlInitHandler::InitTables(const InitContext& ctx, initSlice& inits) { return createTables(ctx, inits); }
Status MysqlInitHandler::InitData(const InitContext& ctx, initSlice& inits) { return initData(ctx, inits, "mysql"); }

Status MysqlInitHandler::WriteConfig(const InitContext& ctx) {
  const config::Mysql* c = ctx.Get<config::Mysql>("config");
  if (!c) return Error("mysql config invalid");
  return WriteBack("mysql", *c, &config::Server::Mysql);
}

// ---- PostgreSQL ----

Result<InitContext> PgsqlInitHandler::EnsureDB(const InitContext& ctx, request::InitDB& conf) {
  if (!TypeIs(ctx, "pgsql")) return ErrDBTypeMismatch;
  const config::Pgsql section = conf.ToPgsqlConfig();
  InitContext next = ctx.WithValue("config", section);
  if (conf.DBName.empty()) return Error("dbName is required");
  if (auto st = CheckDatabaseName(conf.DBName, "pgsql"); !st.ok()) return st.error();
  auto st = createPgsqlDatabase(conf.PgsqlEmptyDsn(), conf.DBName);
  if (!st.ok()) return Scrubbed(st.error(), conf.Password);
  config::Pgsql link = section;
  if (link.Path.empty()) link.Path = "127.0.0.1";
  if (link.Port.empty()) link.Port = "5432";
  auto db = OpenNew(orm::Kind::Postgres, link.Dsn(), conf.Password);
  if (!db.ok()) return db.error();
  SetAutocodeRoot();
  return next.WithValue("db", *db);
}

Status PgsqlInitHandler::InitTables(const InitContext& ctx, initSlice& inits) { return createTables(ctx, inits); }
Status PgsqlInitHandler::InitData(const InitContext& ctx, initSlice& inits) { return initData(ctx, inits, "pgsql"); }

Status PgsqlInitHandler::WriteConfig(const InitContext& ctx) {
  const config::Pgsql* c = ctx.Get<config::Pgsql>("config");
  if (!c) return Error("postgresql config invalid");
  return WriteBack("pgsql", *c, &config::Server::Pgsql);
}

// ---- SQLite ----

Result<InitContext> SqliteInitHandler::EnsureDB(const InitContext& ctx, request::InitDB& conf) {
  if (!TypeIs(ctx, "sqlite")) return ErrDBTypeMismatch;
  const config::Sqlite section = conf.ToSqliteConfig();
  InitContext next = ctx.WithValue("config", section);
  if (conf.DBName.empty()) return Error("dbName is required");
  // The engine makes a missing file; the directory must exist.
  std::string path = conf.SqliteEmptyDsn();
  if (auto st = CheckDatabaseName(conf.DBName, "sqlite", path); !st.ok()) return st.error();
  std::error_code ec;
  auto dir = std::filesystem::path(path).parent_path();
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
    return Error("unable to open database file: " + dir.string() + ": no such directory");
  auto db = OpenNew(orm::Kind::Sqlite, path, conf.Password);
  if (!db.ok()) return db.error();
  SetAutocodeRoot();
  return next.WithValue("db", *db);
}

Status SqliteInitHandler::InitTables(const InitContext& ctx, initSlice& inits) { return createTables(ctx, inits); }
Status SqliteInitHandler::InitData(const InitContext& ctx, initSlice& inits) { return initData(ctx, inits, "sqlite"); }

Status SqliteInitHandler::WriteConfig(const InitContext& ctx) {
  const config::Sqlite* c = ctx.Get<config::Sqlite>("config");
  if (!c) return Error("sqlite config invalid");
  return WriteBack("sqlite", *c, &config::Server::Sqlite);
}

// ---- the flow ----

Status InitDBService::InitDB(request::InitDB conf) {
  // The flow needs the registry and KVZ_DB to itself from the first step to
  // the last.
  static std::mutex running;
  std::unique_lock<std::mutex> lock(running, std::try_to_lock);
  if (!lock.owns_lock()) return Error("a database set-up is already running");
  if (global::KVZ_DB() || SetupClosed(*global::KVZ_CONFIG())) return Error("已存在数据库配置");

  InitRegistry& reg = Registry();
  if (reg.Empty()) return Error("无可用初始化过程，请检查初始化是否已执行完成");
  reg.Sort();
  // Every input a seed needs is checked before the database is created, so
  // a bad one never leaves a half-seeded database behind.
  if (auto st = checkInputs(reg.initializers()); !st.ok()) return st;
  // A NUL ends the value where a client library reads it as a C string:
  // the server reached or the file opened would not be the one named.
  for (const std::string* v : {&conf.DBType, &conf.Host, &conf.Port, &conf.UserName, &conf.Password, &conf.DBName,
                               &conf.DBPath})
    if (v->find('\0') != std::string::npos) return Error("the connection data holds a NUL byte");

  std::unique_ptr<TypedDBInitHandler> handler;
  InitContext ctx;
  if (conf.DBType == "pgsql") {
    handler = std::make_unique<PgsqlInitHandler>();
    ctx = ctx.WithValue("dbtype", std::string("pgsql"));
  } else if (conf.DBType == "sqlite") {
    handler = std::make_unique<SqliteInitHandler>();
    ctx = ctx.WithValue("dbtype", std::string("sqlite"));
  } else {
    handler = std::make_unique<MysqlInitHandler>();
    ctx = ctx.WithValue("dbtype", std::string("mysql"));
  }

  auto ensured = handler->EnsureDB(ctx, conf);
  if (!ensured.ok()) {
    // A missing or unknown dbType takes the MySQL set-up: say so where the
    // failure is read (the log), or a SQLite user sees only a refused
    // connection to a MySQL server they never asked for.
    if (conf.DBType != "mysql" && conf.DBType != "pgsql" && conf.DBType != "sqlite")
      return Error("dbType \"" + conf.DBType + "\" is none of \"mysql\", \"pgsql\", \"sqlite\", so the MySQL set-up ran: " +
                       ensured.error().text(),
                   ensured.error());
    return ensured.error();
  }
  ctx = *ensured;
  const orm::DB* db = ctx.Get<orm::DB>("db");
  if (!db || !*db) return ErrMissingDBContext;
  // From here on every request works on the new database; the menu imports
  // and the put-off route registrations of the data pass rely on it.
  global::SetDB(*db);

  auto st = handler->InitTables(ctx, reg.initializers());
  if (!st.ok()) return st;
  st = handler->InitData(ctx, reg.initializers());
  if (!st.ok()) return st;
  st = handler->WriteConfig(ctx);
  if (!st.ok()) return st;
  reg.Clear();
  return Ok();
}

InitDBService& InitDBServiceApp() {
  static InitDBService s;
  return s;
}

}  // namespace kvz::service::system
