// Route registration against real databases: SQLite (the entity store and
// the main database in one file, or in two), and PostgreSQL as the main
// database when the test servers run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/router/api_record_store.h"
#include "core/router/route_testing.h"
#include "global/db.h"
#include "global/ent.h"
#include "model/system/ent/client.h"
#include "model/system/identity.h"
#include "model/system/records.h"
#include "utils/orm/connect.h"

namespace fs = std::filesystem;
namespace ms = kvz::model::system;
using namespace kvz::router::testing;

namespace {

std::string Env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

int64_t CountRows(const kvz::orm::DB& db, const std::string& sql) {
  auto rows = db.Raw(sql);
  EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error().text());
  if (!rows.ok() || rows->empty() || !rows->at(0).values.at(0)) return -1;
  return std::stoll(*rows->at(0).values.at(0));
}

class ApiRecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvz-routes-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    kvz::router::UseDatabaseApiRecordStore();
  }
  void TearDown() override {
    kvz::global::SetDB({});
    kvz::global::SetEntDB(nullptr);
    kvz::router::SetDefaultApiRecordStore(nullptr);
    fs::remove_all(dir_);
  }

  kvz::orm::DB OpenSqlite(const std::string& name, bool with_tables) {
    auto db = kvz::orm::OpenDsn(kvz::orm::Kind::Sqlite, (dir_ / name).string(), {});
    EXPECT_TRUE(db.ok()) << db.error().text();
    if (with_tables) {
      auto st = db->AutoMigrate<ms::SysApi, ms::CasbinRule>();
      EXPECT_TRUE(st.ok()) << st.error().text();
    }
    return *db;
  }
  void OpenStore(const std::string& name) {
    auto c = kvz::ent::Open("sqlite3", "file:" + (dir_ / name).string() + "?_fk=1");
    ASSERT_TRUE(c.ok()) << c.error().text();
    kvz::global::SetEntDB(*c);
  }

  // Registers the same two routes as a start would.
  void Start(TestRoutes& routes) {
    kvz::router::RegisterRouter("journal", "list", "POST", [](kvz::http::Context&) {}, "日志-列表", {1, 2},
                                "获取日志总列表");
    kvz::router::RegisterRouter("qarn", "say_hi", "get", [](kvz::http::Context&) {}, "我的测试模块", {1, 2},
                                "My demo module HelloWorld interface");
    (void)routes;
  }

  void ExpectRecorded(const kvz::orm::DB& db) {
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM sys_apis"), 2);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM sys_apis WHERE path = '/journal/list' AND method = 'POST' AND "
                            "api_group = '日志-列表' AND description = '获取日志总列表'"),
              1);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM sys_apis WHERE path = '/qarn/say_hi' AND method = 'GET'"), 1);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM casbin_rule"), 2);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM casbin_rule WHERE ptype = 'p' AND v0 = '888' AND "
                            "v1 = '/journal/list' AND v2 = 'POST' AND v3 = '' AND v4 = '' AND v5 = ''"),
              1);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM casbin_rule WHERE v1 = '/qarn/say_hi' AND v2 = 'GET'"), 1);
  }

  // Two starts, the second with a router prefix: each route is recorded
  // once, with its path as the policy check sees it.
  void TwoStarts(const kvz::orm::DB& main) {
    kvz::global::SetDB(main);
    {
      TestRoutes routes;
      Start(routes);
      ExpectRecorded(main);
    }
    {
      TestRoutes routes;
      routes.SetPrefix("/api");
      auto log = CaptureLog();
      Start(routes);
      ExpectRecorded(main);
      EXPECT_EQ(log->Count("auto create casbin API"), 0);
      EXPECT_EQ(log->Count("auto create casbin API success"), 0);
    }
  }

  fs::path dir_;
};

}  // namespace

TEST_F(ApiRecordStoreTest, SqliteOneFileForStoreAndMainDatabase) {
  kvz::orm::DB main = OpenSqlite("kvz.db", true);
  OpenStore("kvz.db");
  TwoStarts(main);
}

// The store's file has no sys_apis table: the row goes into the main
// database, and the administrator rule follows.
TEST_F(ApiRecordStoreTest, SqliteStoreWithoutTableFallsBackToMainDatabase) {
  kvz::orm::DB main = OpenSqlite("main.db", true);
  OpenSqlite("store.db", false);
  OpenStore("store.db");
  TwoStarts(main);
}

// An existing row without a rule stays as it is.
TEST_F(ApiRecordStoreTest, ExistingRowWithoutRuleIsLeftAlone) {
  kvz::orm::DB main = OpenSqlite("kvz.db", true);
  OpenStore("kvz.db");
  ASSERT_TRUE(main.Exec("INSERT INTO sys_apis (path, description, api_group, method) VALUES (?, ?, ?, ?)",
                        {std::string("/journal/list"), std::string("d"), std::string("g"), std::string("DELETE")})
                  .ok());
  kvz::global::SetDB(main);
  TestRoutes routes;
  kvz::router::RegisterRouter("journal", "list", "POST", [](kvz::http::Context&) {}, "日志-列表", {1, 2},
                              "获取日志总列表");
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM sys_apis"), 1);
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM casbin_rule"), 0);
}

// Start without a database, then the database set-up.
TEST_F(ApiRecordStoreTest, RecordsAfterTheDatabaseSetUp) {
  OpenStore("kvz.db");
  TestRoutes routes;
  Start(routes);
  EXPECT_TRUE(kvz::router::HasPaddingFun());
  kvz::orm::DB main = OpenSqlite("kvz.db", true);
  kvz::global::SetDB(main);
  kvz::router::OnDbConnected();
  EXPECT_FALSE(kvz::router::HasPaddingFun());
  ExpectRecorded(main);
}

TEST_F(ApiRecordStoreTest, PostgresMainDatabase) {
  const std::string dsn = Env("KVZ_TEST_PG_DSN");
  if (dsn.empty()) {
    if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << "PostgreSQL test server required but not configured";
    GTEST_SKIP() << "no PostgreSQL test server (KVZ_TEST_PG_DSN)";
  }
  // A database of this test's own, so that parallel tests never share tables.
  auto admin = kvz::orm::OpenDsn(kvz::orm::Kind::Postgres, dsn, {});
  ASSERT_TRUE(admin.ok()) << admin.error().text();
  const std::string name = "kvz_routes_" + std::to_string(::getpid());
  (void)admin->Exec("DROP DATABASE IF EXISTS " + name);
  ASSERT_TRUE(admin->Exec("CREATE DATABASE " + name).ok());
  std::string own = dsn;
  auto at = own.find("dbname='");
  ASSERT_NE(at, std::string::npos);
  own.replace(at, own.find('\'', at + 8) - at + 1, "dbname='" + name + "'");
  {
    auto main = kvz::orm::OpenDsn(kvz::orm::Kind::Postgres, own, {});
    ASSERT_TRUE(main.ok()) << main.error().text();
    ASSERT_TRUE((main->AutoMigrate<ms::SysApi, ms::CasbinRule>().ok()));
    OpenSqlite("store.db", false);
    OpenStore("store.db");  // the store's file has no sys_apis: rows go into PostgreSQL
    TwoStarts(*main);
    kvz::global::SetDB({});
    main->Close();
  }
  (void)admin->Exec("DROP DATABASE IF EXISTS " + name);
}

// The row and its rule are never apart. With the main database taking the
// row, one transaction holds both: a rule that cannot be written takes the
// row back with it, and the next start records both.
TEST_F(ApiRecordStoreTest, TheRowAndItsRuleAreWrittenTogether) {
  kvz::orm::DB main = OpenSqlite("main.db", true);
  kvz::global::SetDB(main);
  ASSERT_TRUE(main.Exec("CREATE TRIGGER no_rules BEFORE INSERT ON casbin_rule BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                  .ok());
  {
    TestRoutes routes;
    auto log = CaptureLog();
    Start(routes);
    EXPECT_EQ(log->Count("auto create casbin API"), 2);
  }
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM sys_apis"), 0);
  ASSERT_TRUE(main.Exec("DROP TRIGGER no_rules").ok());
  TestRoutes routes;
  Start(routes);
  ExpectRecorded(main);
}

// With the entity store's file taking the row, the rule goes first: a row
// that cannot be written leaves the rule, which the next start finds in
// place when it writes the row.
TEST_F(ApiRecordStoreTest, WithTheEntityStoreTheRuleGoesFirst) {
  kvz::orm::DB main = OpenSqlite("kvz.db", true);
  OpenStore("kvz.db");
  kvz::global::SetDB(main);
  ASSERT_TRUE(main.Exec("CREATE TRIGGER no_rows BEFORE INSERT ON sys_apis BEGIN SELECT RAISE(ABORT, 'killed'); END").ok());
  {
    TestRoutes routes;
    Start(routes);
  }
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM sys_apis"), 0);
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM casbin_rule"), 2);
  ASSERT_TRUE(main.Exec("DROP TRIGGER no_rows").ok());
  TestRoutes routes;
  Start(routes);
  ExpectRecorded(main);
}

// A set-up that an earlier one left with a route's row but not its rule
// gives the route its rule (an ordinary start leaves such a row alone, see
// above); a row of the same path with another method gets none.
TEST_F(ApiRecordStoreTest, TheSetUpCompletesARowLeftWithoutItsRule) {
  kvz::orm::DB main = OpenSqlite("kvz.db", true);
  ASSERT_TRUE(main.Exec("INSERT INTO sys_apis (path, description, api_group, method) VALUES (?, ?, ?, ?)",
                        {std::string("/journal/list"), std::string("获取日志总列表"), std::string("日志-列表"),
                         std::string("POST")})
                  .ok());
  ASSERT_TRUE(main.Exec("INSERT INTO sys_apis (path, description, api_group, method) VALUES (?, ?, ?, ?)",
                        {std::string("/qarn/say_hi"), std::string("d"), std::string("g"), std::string("POST")})
                  .ok());
  TestRoutes routes;
  Start(routes);
  kvz::global::SetDB(main);
  kvz::router::OnDbConnected();
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM sys_apis"), 2);
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM casbin_rule"), 1);
  EXPECT_EQ(CountRows(main, "SELECT COUNT(*) FROM casbin_rule WHERE v1 = '/journal/list' AND v2 = 'POST'"), 1);
}
