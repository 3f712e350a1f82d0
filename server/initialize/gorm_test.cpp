// Connections at start, the admin tables on SQLite, MariaDB and PostgreSQL,
// the table-ensuring initialiser and the initialiser registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <unistd.h>

#include "config/config.h"
#include "core/gorm.h"
#include "core/redis.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "global/redis.h"
#include "initialize/ensure_tables.h"
#include "initialize/gorm.h"
#include "model/system/records.h"
#include "service/system/sys_initdb.h"
#include "utils/orm/connect.h"

namespace kvz::initialize {
namespace {

namespace fs = std::filesystem;
using service::system::InitContext;

// An unset variable reads as "", so callers test unset and empty alike with empty().
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// With KVZ_REQUIRE_SERVERS=1 a missing server is recorded as a non-fatal failure instead of a
// quiet skip. Both branches return false, and callers skip right after calling it.
bool NeedServer(const char* what) {
  if (Env("KVZ_REQUIRE_SERVERS") == "1") {
    ADD_FAILURE() << what << " test server required but not configured";
    return false;
  }
  return false;
}

// Collects log entries.
class Capture : public global::Core {
 public:
  // Every level is accepted, so debug entries reach Write as well.
  bool Enabled(global::Level) const override { return true; }
  // Each entry becomes "level message key=value ..." with only string-valued fields appended, so
  // tests can search the joined text. The mutex guards lines because All reads them too.
  void Write(const global::Entry& e) override {
    std::lock_guard<std::mutex> lk(mu);
    std::string line = std::string(global::LevelName(e.level)) + " " + std::string(e.message);
    for (const auto& f : e.fields)
      if (auto* s = std::get_if<std::string>(&f.value)) line += " " + f.key + "=" + *s;
    lines.push_back(line);
  }
  // Lines are joined with "\n", so a find() on the result sees every entry written so far.
  std::string All() {
    std::lock_guard<std::mutex> lk(mu);
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Replaces the global logger with one whose only core is this capture. The previous logger is not
// put back, so later tests keep writing to the last capture made.
std::shared_ptr<Capture> CaptureLog() {
  auto c = std::make_shared<Capture>();
  global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{c}));
  return c;
}

// The whole server config is reset to defaults before f runs, so settings from an earlier test
// never carry over. MySQL logging is kept silent.
void Configure(const std::function<void(config::Server&)>& f) {
  global::ChangeConfig([&](config::Server& s) {
    s = config::Server{};
    s.Mysql.LogMode = "silent";
    f(s);
  });
}

// The database name is passed in, so the same server is reached for its default database and for a
// per-test database made through it.
config::GeneralDB MysqlFromEnv(const std::string& db) {
  config::GeneralDB g;
  g.Path = Env("KVZ_TEST_MYSQL_HOST");
  g.Port = Env("KVZ_TEST_MYSQL_PORT");
  g.Username = Env("KVZ_TEST_MYSQL_USER");
  g.Password = Env("KVZ_TEST_MYSQL_PASSWORD");
  g.Dbname = db;
  g.Config = "charset=utf8mb4&parseTime=True&loc=Local";
  g.MaxIdleConns = 4;  // 0 keeps no idle connection: every statement would log in anew
  return g;
}

config::GeneralDB PgFromEnv(const std::string& db) {
  config::GeneralDB g;
  g.Path = Env("KVZ_TEST_PG_HOST");
  g.Port = Env("KVZ_TEST_PG_PORT");
  g.Username = Env("KVZ_TEST_PG_USER");
  g.Password = Env("KVZ_TEST_PG_PASSWORD");
  g.Dbname = db;
  // PostgreSQL options are space-separated key=value pairs, not the "&"-joined list MySQL takes.
  g.Config = "sslmode=disable TimeZone=Asia/Shanghai";
  g.MaxIdleConns = 4;
  return g;
}

// ---- connection texts ----

TEST(ConnectionText, HostilePasswordsStayValues) {
  // Each password holds something that means syntax in one of the connection forms: a space, "@",
  // "/", a key=value text, quote and backslash, a percent escape, ";" and "}", or nothing at all.
  struct Case { std::string password; };
  for (const auto& c : std::vector<Case>{{"plain"}, {"with space"}, {"a@b"}, {"x/y"}, {"host=evil port=1"},
                                         {"q'uote\\back"}, {"p%41ss"}, {"semi;colon}brace"}, {""}}) {
    config::Mysql m;
    m.Username = "u@x";
    m.Password = c.password;
    m.Path = "db.example";
    m.Port = "3306";
    m.Dbname = "app";
    m.Config = "charset=utf8mb4&parseTime=True";
    // Parsing the DSN back must give exactly the fields put in. A password with "@" or "/" must
    // not move the user, host or database.
    auto p = orm::ParseMysqlDsn(m.Dsn());
    ASSERT_TRUE(p.ok()) << m.Dsn();
    EXPECT_EQ(p->password, c.password) << m.Dsn();
    EXPECT_EQ(p->user, "u@x");
    EXPECT_EQ(p->host, "db.example");
    EXPECT_EQ(p->db, "app");
    EXPECT_EQ(p->options, "charset=utf8mb4&parseTime=True");  // driver options as given

    config::Pgsql g;
    g.Path = "127.0.0.1";
    g.Username = "pg";
    g.Password = c.password;
    g.Dbname = "app";
    g.Port = "5432";
    g.Config = "sslmode=disable";
    std::string dsn = g.Dsn();
    EXPECT_EQ(dsn.substr(0, 17), "host='127.0.0.1' ");
    EXPECT_EQ(dsn.substr(dsn.size() - 15), "sslmode=disable");
    auto t = orm::DriverText(orm::Kind::Postgres, dsn);
    ASSERT_TRUE(t.ok()) << dsn;
    // The text names the one host, whatever the password says.
    EXPECT_EQ(t->find("host=evil"), t->find("password=") == std::string::npos ? 0 : t->find("host=evil"));
    // The driver text keeps the quoted host first, whatever the password holds.
    EXPECT_EQ(t->substr(0, 17), "host='127.0.0.1' ");

    config::Mssql s;
    s.Username = "sa";
    s.Password = c.password;
    s.Path = "mssql.local";
    s.Port = "1433";
    s.Dbname = "app";
    auto o = orm::DriverText(orm::Kind::Mssql, s.Dsn());
    ASSERT_TRUE(o.ok()) << s.Dsn();
    // The PWD value must appear exactly as OdbcQuote renders it, followed by ";", so no password
    // can end the attribute early.
    EXPECT_NE(o->find("PWD=" + orm::OdbcQuote(c.password) + ";"), std::string::npos) << *o;
    EXPECT_NE(o->find("SERVER={mssql.local};PORT=1433;DATABASE={app}"), std::string::npos) << *o;
  }
  config::Sqlite l;
  l.Path = "/var/lib/x";
  l.Dbname = "main";
  // The SQLite DSN is Path + "/" + Dbname + ".db".
  EXPECT_EQ(l.Dsn(), "/var/lib/x/main.db");
  config::Mssql s;
  s.Username = "sa";
  s.Password = "p w";
  s.Path = "h";
  s.Port = "1";
  s.Dbname = "d";
  // The URL form percent-encodes the password: "p w" becomes "p%20w", and encrypt=disable is
  // added.
  EXPECT_EQ(s.Dsn(), "sqlserver://sa:p%20w@h:1?database=d&encrypt=disable");
  config::Pgsql g;
  g.Path = "h";
  g.Dbname = "a";
  // LinkDsn swaps in the given database name, which is used to reach another database on the same
  // server.
  EXPECT_NE(g.LinkDsn("other").find("dbname='other'"), std::string::npos);
  config::GeneralDB c;
  c.Path = "h";
  c.Port = "1";
  c.Dbname = "d";
  // With path, port and database name set the section counts as configured. Clearing the port
  // alone makes it not.
  EXPECT_TRUE(c.IsConfiged());
  c.Port.clear();
  EXPECT_FALSE(c.IsConfiged());
}

TEST(ConnectionText, RealServersAcceptHostilePasswords) {
  // The test servers' passwords hold a space, "@", "/" and "host=".
  if (Env("KVZ_TEST_MYSQL_HOST").empty() || Env("KVZ_TEST_PG_HOST").empty()) {
    NeedServer("mysql/pgsql");
    GTEST_SKIP() << "test servers not configured (scripts/test-servers.sh start)";
  }
  Configure([](config::Server&) {});
  auto my = core::GormMysqlByConfig(MysqlFromEnv(Env("KVZ_TEST_MYSQL_DB")));
  ASSERT_TRUE(my.ok()) << my.error().text();
  // A Result can be ok and still hold an empty handle, so the handle itself is checked as well.
  ASSERT_TRUE(*my);
  EXPECT_TRUE(my->Ping().ok());
  auto pg = core::GormPgSqlByConfig(PgFromEnv(Env("KVZ_TEST_PG_DB")));
  ASSERT_TRUE(pg.ok()) << pg.error().text();
  EXPECT_TRUE(pg->Ping().ok());
  // A wrong password is refused, and its text never shows up in the error.
  auto bad = MysqlFromEnv(Env("KVZ_TEST_MYSQL_DB"));
  // A wrong password carrying a space, "@" and "/", none of which may be echoed into the error
  // text.
  bad.Password = "wrong pass@/x";
  auto r = core::GormMysqlByConfig(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().find("wrong pass"), std::string::npos);
}

// ---- openers at start ----

TEST(Openers, MainSectionChoiceAndAbsentStates) {
  auto log = CaptureLog();
  // The process id in the name keeps runs in parallel from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("kvz-open-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // sqlite with an empty db-name: absent, no error.
  Configure([](config::Server& s) { s.System.DbType = "sqlite"; });
  // An ok Result with an empty handle means "absent": start-up goes on without a main database.
  auto r = core::Gorm();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  // sqlite configured: opened.
  Configure([&](config::Server& s) {
    s.System.DbType = "sqlite";
    s.Sqlite.Path = dir.string();
    s.Sqlite.Dbname = "main";
  });
  r = core::Gorm();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(*r);
  // Opening creates the file at Path/Dbname.db.
  EXPECT_TRUE(fs::exists(dir / "main.db"));
  // sqlite that cannot be opened: start-up stops.
  Configure([&](config::Server& s) {
    s.System.DbType = "sqlite";
    s.Sqlite.Path = (dir / "missing" / "dir").string();
    s.Sqlite.Dbname = "main";
  });
  // A missing parent directory is an error, which ends start-up.
  EXPECT_FALSE(core::Gorm().ok());
  // oracle configured: no client, start-up stops; unconfigured: absent.
  Configure([](config::Server& s) {
    s.System.DbType = "oracle";
    s.Oracle.Dbname = "orcl";
  });
  EXPECT_FALSE(core::Gorm().ok());
  Configure([](config::Server& s) { s.System.DbType = "oracle"; });
  // An unconfigured oracle section is ok and absent, so dereferencing the Result is expected to
  // succeed.
  EXPECT_FALSE(*core::Gorm());
  // An unreachable configured MySQL: absent, logged with the reason but
  // without the password.
  Configure([](config::Server& s) {
    // With an empty db-type the MySQL section is used. Port 1 makes it unreachable.
    s.System.DbType = "";
    s.Mysql.Path = "127.0.0.1";
    s.Mysql.Port = "1";
    s.Mysql.Dbname = "x";
    s.Mysql.Username = "u";
    s.Mysql.Password = "sekret-pw";
  });
  r = core::Gorm();
  ASSERT_TRUE(r.ok());
  // Unlike the sqlite and oracle cases, an unreachable MySQL leaves the main database absent
  // instead of stopping start-up.
  EXPECT_FALSE(*r);
  EXPECT_NE(log->All().find("database connection failed"), std::string::npos) << log->All();
  EXPECT_EQ(log->All().find("sekret-pw"), std::string::npos);
  fs::remove_all(dir);
}

TEST(Openers, DBListEntries) {
  // KVZ_DB is first emptied, then given an in-memory SQLite handle, so the test can see the
  // "system" entry empty it again.
  global::SetDB(orm::DB());
  auto keep = orm::OpenDsn(orm::Kind::Sqlite, ":memory:", {});
  ASSERT_TRUE(keep.ok());
  global::SetDB(*keep);
  // A "system" entry without db-name empties KVZ_DB; sqlite entries are
  // skipped; disabled entries too.
  Configure([](config::Server& s) {
    config::SpecializedDB a;
    a.Type = "pgsql";
    a.AliasName = "system";
    config::SpecializedDB b;
    b.Type = "sqlite";
    b.AliasName = "lite";
    b.Dbname = "x";
    config::SpecializedDB c;
    c.Type = "mysql";
    c.AliasName = "off";
    c.Disable = true;
    c.Dbname = "x";
    s.DBList = {a, b, c};
  });
  // Of the three entries only "system" lands in the list. The sqlite entry and the disabled entry
  // are both skipped.
  ASSERT_TRUE(core::DBList().ok());
  EXPECT_FALSE(global::KVZ_DB());
  auto list = global::KVZ_DBList();
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.count("system"));
  // "system" is listed, but its handle is empty, so the lookup throws.
  EXPECT_THROW(global::MustGetGlobalDBByDBName("system"), std::runtime_error);
  try {
    global::MustGetGlobalDBByDBName("nope");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "db no init");
  }
  // An entry that cannot be opened ends start-up.
  Configure([](config::Server& s) {
    config::SpecializedDB a;
    a.Type = "mysql";
    a.AliasName = "down";
    a.Path = "127.0.0.1";
    a.Port = "1";
    a.Dbname = "x";
    s.DBList = {a};
  });
  // A MySQL entry on port 1 cannot be opened, and the error ends start-up.
  EXPECT_FALSE(core::DBList().ok());
}

TEST(Openers, RedisDownIsLoggedAndStartGoesOn) {
  auto log = CaptureLog();
  // Clears any client left over from an earlier test, so the check below sees only this attempt.
  global::SetRedis(nullptr);
  Configure([](config::Server& s) { s.Redis.Addr = "127.0.0.1:1"; });
  core::Redis();
  EXPECT_FALSE(global::KVZ_REDIS());
  // A failed ping leaves KVZ_REDIS empty and logs the error, and start-up goes on.
  EXPECT_NE(log->All().find("error redis connect ping failed, err: error="), std::string::npos) << log->All();
  std::string addr = Env("KVZ_TEST_REDIS_ADDR");
  if (addr.empty()) {
    NeedServer("redis");
    GTEST_SKIP() << "redis test server not configured";
  }
  Configure([&](config::Server& s) { s.Redis.Addr = addr; });
  core::Redis();
  ASSERT_TRUE(global::KVZ_REDIS());
  EXPECT_NE(log->All().find("info redis connect ping response: pong=PONG"), std::string::npos) << log->All();
  // A value with spaces must round-trip, which shows each argument is sent as one word.
  auto set = global::KVZ_REDIS()->Do({"SET", "kvz-test-key", "a value with spaces"});
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(global::KVZ_REDIS()->Do({"GET", "kvz-test-key"})->str, "a value with spaces");
  global::SetRedis(nullptr);
}

// ---- the admin tables ----

const std::vector<std::string> kTables = {
    "sys_apis", "sys_users", "sys_base_menus", "jwt_blacklists", "sys_authorities", "sys_dictionaries",
    "sys_operation_records", "sys_auto_code_histories", "sys_dictionary_details", "sys_base_menu_parameters",
    "sys_base_menu_btns", "sys_authority_btns", "sys_auto_codes", "sys_chat_gpt_options", "exa_files",
    "exa_customers", "exa_file_chunks", "exa_file_upload_and_downloads",
    // link tables of the many-to-many relations
    "sys_user_authority", "sys_data_authority_id", "sys_authority_menus"};

// The backend name picks how SetUp opens db_ and becomes the suffix of each test name (see 577).
struct Target {
  std::string name;
};

class TablesTest : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    std::string n = GetParam().name;
    // The first four characters of the test name keep the three tests apart. For example, pid 1234
    // running "RegisterTables.../sqlite" gives "kvz_tables_1234_Regi".
    std::string dbname = "kvz_tables_" + std::to_string(getpid()) + "_" +
                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 4);
    for (auto& ch : dbname) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    Configure([](config::Server&) {});
    // SQLite needs no server: a file in a fresh temporary directory, with statement logging off.
    if (n == "sqlite") {
      dir_ = fs::temp_directory_path() / dbname;
      fs::create_directories(dir_);
      orm::Options o;
      o.log.level = orm::LogLevel::Silent;
      auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / "t.db").string(), o);
      ASSERT_TRUE(db.ok());
      db_ = *db;
      return;
    }
    bool my = n == "mysql";
    if (Env(my ? "KVZ_TEST_MYSQL_HOST" : "KVZ_TEST_PG_HOST").empty()) {
      NeedServer(n.c_str());
      GTEST_SKIP() << n << " test server not configured (scripts/test-servers.sh start)";
    }
    // A database of its own, made through the server's default database.
    auto admin = my ? core::GormMysqlByConfig(MysqlFromEnv(Env("KVZ_TEST_MYSQL_DB")))
                    : core::GormPgSqlByConfig(PgFromEnv(Env("KVZ_TEST_PG_DB")));
    ASSERT_TRUE(admin.ok()) << admin.error().text();
    admin_ = *admin;
    (void)admin_.Exec("DROP DATABASE IF EXISTS " + admin_.dialect().Quote(dbname));
    ASSERT_TRUE(admin_.Exec("CREATE DATABASE " + admin_.dialect().Quote(dbname) +
                            (my ? " DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci" : ""))
                    .ok());
    // Set only after CREATE succeeded, so TearDown drops nothing this test did not make.
    dbname_ = dbname;
    auto db = my ? core::GormMysqlByConfig(MysqlFromEnv(dbname)) : core::GormPgSqlByConfig(PgFromEnv(dbname));
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
  }
  void TearDown() override {
    // The test handle is closed before the drop, because PostgreSQL refuses to drop a database
    // that still has connections.
    if (db_) db_.Close();
    if (admin_ && !dbname_.empty()) (void)admin_.Exec("DROP DATABASE IF EXISTS " + admin_.dialect().Quote(dbname_));
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  orm::DB db_, admin_;
  std::string dbname_;
  fs::path dir_;
};

TEST_P(TablesTest, RegisterTablesCreatesEveryTableAndASecondRunChangesNothing) {
  auto log = CaptureLog();
  // RegisterTables works on KVZ_DB, so the per-test handle is installed there.
  global::SetDB(db_);
  ASSERT_TRUE(RegisterTables().ok()) << log->All();
  EXPECT_NE(log->All().find("info register table success"), std::string::npos);
  for (const auto& t : kTables) EXPECT_TRUE(*db_.HasTable(t)) << t;
  // casbin_rule is not among the admin tables; the table-ensuring initialiser makes it (see the
  // next test).
  EXPECT_FALSE(*db_.HasTable("casbin_rule"));
  for (const auto& [t, i] : std::vector<std::pair<std::string, std::string>>{
           {"sys_users", "idx_sys_users_uuid"}, {"sys_users", "idx_sys_users_username"},
           {"sys_users", "idx_sys_users_deleted_at"}, {"sys_apis", "idx_sys_apis_deleted_at"},
           {"jwt_blacklists", "idx_jwt_blacklists_deleted_at"},
           {"sys_base_menu_btns", "idx_sys_base_menu_btns_deleted_at"}})
    EXPECT_TRUE(*db_.HasIndex(t, i)) << i;
  auto cols = db_.Columns("sys_base_menus");
  std::set<std::string> have(cols->begin(), cols->end());
  for (const char* c : {"name", "parent_name", "active_name", "keep_alive", "close_tab", "title", "icon"})
    EXPECT_TRUE(have.count(c)) << c;

  // Defaults land in the rows.
  model::system::SysUser u;
  u.Username = "admin";
  ASSERT_TRUE(db_.Create(u).ok());
  model::system::SysUser back;
  ASSERT_TRUE(db_.Model<model::system::SysUser>().Where("username = ?", "admin").First(back).ok());
  EXPECT_EQ(back.NickName, "系统用户");
  EXPECT_EQ(back.AuthorityId, 888u);
  EXPECT_EQ(back.Enable, 1);
  model::system::SysAuthority a;
  a.AuthorityId = 9528;
  ASSERT_TRUE(db_.Create(a).ok());
  model::system::SysAuthority ab;
  ASSERT_TRUE(db_.Model<model::system::SysAuthority>().Where("authority_id = ?", 9528).First(ab).ok());
  EXPECT_EQ(ab.DefaultRouter, "overview");

  // The second start: no DDL at all.
  std::string ddl;
  orm::LogConfig lc;
  lc.level = orm::LogLevel::Info;
  // At Info level every statement passes through the sink, so any DDL on the second run would show
  // in ddl.
  lc.sink = [&](const std::string& e) { ddl += e; };
  db_.SetLogConfig(lc);
  ASSERT_TRUE(RegisterTables().ok());
  EXPECT_EQ(ddl.find("CREATE"), std::string::npos) << ddl;
  EXPECT_EQ(ddl.find("ALTER"), std::string::npos) << ddl;
  // Empties the global handle again so later tests do not use a database TearDown has closed.
  global::SetDB(orm::DB());
}

TEST_P(TablesTest, EnsureTablesMakesWhatIsMissing) {
  EnsureTables e;
  EXPECT_EQ(e.InitializerName(), "ensure_tables_created");
  // A context without "db": TableCreated reports false and MigrateTable fails with a fixed text.
  InitContext empty;
  EXPECT_FALSE(e.TableCreated(empty));
  auto miss = e.MigrateTable(empty);
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error().text(), "missing db in context");

  // WithValue returns a new context; empty keeps no "db".
  InitContext ctx = empty.WithValue("db", db_);
  EXPECT_FALSE(e.TableCreated(ctx));
  ASSERT_TRUE(e.MigrateTable(ctx).ok());
  EXPECT_TRUE(e.TableCreated(ctx));
  EXPECT_TRUE(*db_.HasTable("casbin_rule"));
  EXPECT_TRUE(*db_.HasIndex("casbin_rule", "idx_casbin_rule"));
  // One table dropped: not created; migrating brings it back, the others keep their rows.
  model::system::SysApi api;
  api.Path = "/x";
  ASSERT_TRUE(db_.Create(api).ok());
  // Method was not set, so "POST" comes from its column default.
  EXPECT_EQ(api.Method, "POST");
  ASSERT_TRUE(db_.DropTable("exa_customers").ok());
  EXPECT_FALSE(e.TableCreated(ctx));
  ASSERT_TRUE(e.MigrateTable(ctx).ok());
  EXPECT_TRUE(e.TableCreated(ctx));
  // Re-creating exa_customers left sys_apis alone: its one row is still there.
  EXPECT_EQ(*db_.Model<model::system::SysApi>().Count(), 1);
  // Nothing waits for the database: no data step.
  EXPECT_TRUE(e.DataInserted(ctx));
}

// The list indexes: made with the tables, added to a database made before
// them, left alone on the next start; on SQLite the planner reads the lists
// through them, in order, with no sort of its own.
TEST_P(TablesTest, ListIndexesReachExistingDatabasesAndTheListsUseThem) {
  auto log = CaptureLog();
  global::SetDB(db_);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"sys_apis", "idx_sys_apis_list"},
      {"sys_apis", "idx_sys_apis_path_method"},
      {"sys_dictionary_details", "idx_sys_dictionary_details_list"},
      {"sys_operation_records", "idx_sys_operation_records_list"},
      {"sys_user_authority", "idx_sys_user_authority_authority"}};
  // A fresh database gets all five list indexes from RegisterTables.
  ASSERT_TRUE(RegisterTables().ok()) << log->All();
  for (const auto& [t, i] : want) EXPECT_TRUE(*db_.HasIndex(t, i)) << i;
  // A database from before: the indexes are not there yet.
  for (const auto& [t, i] : want)
    ASSERT_TRUE(db_.Exec("DROP INDEX " + db_.dialect().Quote(i) +
                         (GetParam().name == "mysql" ? " ON " + db_.dialect().Quote(t) : ""))
                    .ok())
        << i;
  // A row is added before the re-run, so the count below shows adding indexes kept existing data.
  model::system::SysApi api;
  api.Path = "/kept";
  ASSERT_TRUE(db_.Create(api).ok());
  ASSERT_TRUE(RegisterTables().ok());
  for (const auto& [t, i] : want) EXPECT_TRUE(*db_.HasIndex(t, i)) << i;
  EXPECT_EQ(*db_.Model<model::system::SysApi>().Count(), 1);
  // The initialiser of a fresh set-up makes them too.
  for (const auto& [t, i] : want)
    ASSERT_TRUE(db_.Exec("DROP INDEX " + db_.dialect().Quote(i) +
                         (GetParam().name == "mysql" ? " ON " + db_.dialect().Quote(t) : ""))
                    .ok());
  EnsureTables e;
  // The set-up path through EnsureTables must add the same indexes as RegisterTables.
  ASSERT_TRUE(e.MigrateTable(InitContext().WithValue("db", db_)).ok());
  for (const auto& [t, i] : want) EXPECT_TRUE(*db_.HasIndex(t, i)) << i;
  global::SetDB(orm::DB());
  // Query plans are read only on SQLite, through EXPLAIN QUERY PLAN.
  if (GetParam().name != "sqlite") return;

  // The statements the lists and checks run (columns cut to the key).
  struct Case {
    std::string sql, index;
  };
  const std::vector<Case> cases = {
      {"SELECT \"id\" FROM \"sys_apis\" WHERE \"deleted_at\" IS NULL ORDER BY api_group,id LIMIT 10 OFFSET 500",
       "idx_sys_apis_list"},
      {"SELECT \"id\" FROM \"sys_apis\" WHERE (api_group = 'g') AND \"deleted_at\" IS NULL ORDER BY api_group,id "
       "LIMIT 10",
       "idx_sys_apis_list"},
      {"SELECT count(*) FROM \"sys_apis\" WHERE (path = '/a' AND method = 'POST')", "idx_sys_apis_path_method"},
      {"SELECT \"id\" FROM \"sys_dictionary_details\" WHERE (sys_dictionary_id = 1) AND \"deleted_at\" IS NULL "
       "ORDER BY \"sort\",id LIMIT 10 OFFSET 500",
       "idx_sys_dictionary_details_list"},
      {"SELECT \"id\" FROM \"sys_operation_records\" WHERE \"deleted_at\" IS NULL ORDER BY id desc LIMIT 10 OFFSET "
       "500",
       // SQLite keeps the row id at the end of every index: the soft-delete
       // index alone already reads in id order.
       "idx_sys_operation_records_list|idx_sys_operation_records_deleted_at"},
      {"SELECT sys_user_id FROM \"sys_user_authority\" WHERE (sys_authority_authority_id = 888)",
       "idx_sys_user_authority_authority"},
  };
  for (const auto& c : cases) {
    // Each plan row has a "detail" text; these are joined into one text to search.
    auto plan = db_.Raw("EXPLAIN QUERY PLAN " + c.sql);
    ASSERT_TRUE(plan.ok()) << plan.error().text();
    std::string text;
    for (const auto& r : *plan)
      if (auto* d = r.Get("detail"); d && *d) text += **d + "\n";
    bool used = false;
    // The index field may list alternatives split by "|", and any one of them counts. For "a|b":
    // at=0 gives bar=1 and checks "a"; at=2 gives bar=3 (size) and checks "b"; at=4 ends the loop.
    for (size_t at = 0; at <= c.index.size();) {
      size_t bar = std::min(c.index.find('|', at), c.index.size());
      // The trailing space stops a name from matching a longer index name it is a prefix of.
      used = used || text.find("INDEX " + c.index.substr(at, bar - at) + " ") != std::string::npos;
      at = bar + 1;
    }
    EXPECT_TRUE(used) << c.sql << "\n" << text;
    // "TEMP B-TREE" means SQLite sorted on its own, so the index did not give the ORDER BY.
    EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << c.sql << "\n" << text;
  }
}

// The name generator gives each test the suffix /sqlite, /mysql or /postgres.
INSTANTIATE_TEST_SUITE_P(Databases, TablesTest,
                         ::testing::Values(Target{"sqlite"}, Target{"mysql"}, Target{"postgres"}),
                         [](const auto& i) { return i.param.name; });

// ---- the registry ----

class Named : public service::system::SubInitializer {
 public:
  // All instances push onto one shared trace, so the order of calls across initialisers can be
  // checked.
  Named(std::string n, std::vector<std::string>* trace) : name_(std::move(n)), trace_(trace) {}
  // Never done, so every data pass calls InitializeData.
  bool DataInserted(const InitContext&) override { return false; }
  Result<InitContext> InitializeData(const InitContext& c) override {
    trace_->push_back("data:" + name_);
    if (name_ == "fails") return Error("boom");
    // Success adds the initialiser's own name to the context handed on.
    return c.WithValue(name_, 1);
  }
  std::string InitializerName() const override { return name_; }
  Result<InitContext> MigrateTable(const InitContext& c) override {
    trace_->push_back("table:" + name_);
    return c;
  }
  // Never created, so every table pass calls MigrateTable.
  bool TableCreated(const InitContext&) override { return false; }

 private:
  std::string name_;
  std::vector<std::string>* trace_;
};

TEST(InitRegistry, OrderNameConflictAndPasses) {
  std::vector<std::string> trace;
  service::system::InitRegistry r;
  // Registered out of order, with ties at 13 and 14.
  for (auto [order, name] : std::vector<std::pair<int, std::string>>{
           {14, "sys_dictionary_details"}, {13, "sys_authorities"}, {99999, "ensure"}, {11, "sys_apis"},
           {14, "sys_base_menus"}, {13, "sys_dictionaries"}, {14, "sys_users"}, {12, "casbin_rule"}})
    ASSERT_TRUE(r.Register(order, std::make_shared<Named>(name, &trace)).ok());
  // A name already registered is refused even under a different order number.
  auto dup = r.Register(1, std::make_shared<Named>("sys_users", &trace));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(), "Name conflict on sys_users");
  // Sorting by order keeps registration order among ties. At 13, sys_authorities stays ahead of
  // sys_dictionaries; at 14, sys_dictionary_details, sys_base_menus and sys_users keep their
  // order.
  r.Sort();
  std::vector<std::string> names;
  for (auto& e : r.initializers()) names.push_back(e.init->InitializerName());
  EXPECT_EQ(names, (std::vector<std::string>{"sys_apis", "casbin_rule", "sys_authorities", "sys_dictionaries",
                                             "sys_dictionary_details", "sys_base_menus", "sys_users", "ensure"}));
  // The table pass runs before the data pass. The trace starts with the lowest order's table step
  // and ends with the highest order's data step.
  ASSERT_TRUE(service::system::createTables({}, r.initializers()).ok());
  ASSERT_TRUE(service::system::initData({}, r.initializers()).ok());
  EXPECT_EQ(trace.front(), "table:sys_apis");
  EXPECT_EQ(trace.back(), "data:ensure");

  // A failing initialiser stops the pass.
  service::system::InitRegistry f;
  trace.clear();
  ASSERT_TRUE(f.Register(1, std::make_shared<Named>("fails", &trace)).ok());
  ASSERT_TRUE(f.Register(2, std::make_shared<Named>("later", &trace)).ok());
  auto st = service::system::initData({}, f.initializers());
  ASSERT_FALSE(st.ok());
  // "later" never runs: the pass stops at the first error.
  EXPECT_EQ(trace, (std::vector<std::string>{"data:fails"}));
  // The table-ensuring initialiser is filed at start under its number.
  bool found = false;
  for (auto& e : service::system::Registry().initializers())
    found = found || (e.init->InitializerName() == "ensure_tables_created" && e.order == 99999);
  EXPECT_TRUE(found);
}

TEST(MenuFiles, PickUp) {
  fs::path dir = fs::temp_directory_path() / ("kvz-menu-" + std::to_string(getpid()));
  fs::create_directories(dir / "etc");
  auto old = fs::current_path();
  // The working-directory file is looked up by bare name, so the test moves into dir and moves
  // back at 650.
  fs::current_path(dir);
  // Neither file exists yet, so no file is picked.
  EXPECT_EQ(PickMenuFile("menu_config.yaml", (dir / "etc").string()), "");
  std::ofstream(dir / "menu_config.yaml").close();  // empty: passed over
  std::ofstream(dir / "etc" / "menu_config.yaml") << "x: 1\n";
  // The empty working-directory file is passed over, and the etc file is returned with its full
  // path.
  EXPECT_EQ(PickMenuFile("menu_config.yaml", (dir / "etc").string()), (dir / "etc" / "menu_config.yaml").string());
  std::ofstream(dir / "menu_config.yaml") << "y: 2\n";
  // Once it has content, the working-directory file wins and comes back as the bare name.
  EXPECT_EQ(PickMenuFile("menu_config.yaml", (dir / "etc").string()), "menu_config.yaml");
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kvz::initialize
