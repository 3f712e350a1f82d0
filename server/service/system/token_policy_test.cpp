// The enforcer over casbin_rule and the token blacklist, on SQLite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/config.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/db.h"
#include "model/system/casbin_rule.h"
#include "model/system/sys_jwt_blacklist.h"
#include "service/system/casbin_rule_store.h"
#include "service/system/jwt_black_list.h"
#include "service/system/sys_casbin.h"
#include "utils/orm/connect.h"

namespace kvz::system {
namespace {

using model::system::CasbinRule;
using model::system::JwtBlacklist;

// Each test gets its own SQLite file in a temporary directory named after the process id and the
// test name, so tests never see one another's rows.
class SqliteDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kvz-policy-" + std::to_string(getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    orm::Options o;
    o.log.level = orm::LogLevel::Silent;
    auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / "t.db").string(), o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    // Clears any enforcer set before, so a test starts with none built.
    SetCasbinForTest(nullptr);
  }
  void TearDown() override {
    SetCasbinForTest(nullptr);
    // The global handle is emptied before the database is closed, so nothing reached through the
    // global can touch a closed connection.
    global::SetDB(orm::DB());
    if (db_) db_.Close();
    std::filesystem::remove_all(dir_);
  }
  // Writes a "p" row straight into the table, behind any enforcer, so tests can check when the
  // enforcer sees rows it did not write itself.
  void InsertRule(std::string sub, std::string obj, std::string act) {
    CasbinRule r;
    r.Ptype = "p";
    r.V0 = std::move(sub);
    r.V1 = std::move(obj);
    r.V2 = std::move(act);
    ASSERT_TRUE(db_.Create(r).ok());
  }
  std::filesystem::path dir_;
  orm::DB db_;
};

// Without a database Casbin() gives null. Once a handle is set, it builds one enforcer, returns
// that same pointer on later calls and leaves the idx_casbin_rule index on the table.
TEST_F(SqliteDb, EnforcerIsBuiltOnceTheDatabaseAppears) {
  global::SetDB(orm::DB());
  EXPECT_EQ(CasbinServiceApp.Casbin(), nullptr);  // no database: nothing built, nothing kept

  global::SetDB(db_);
  auto e = CasbinServiceApp.Casbin();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(CasbinServiceApp.Casbin(), e);  // built once, then shared
  auto idx = db_.HasIndex("casbin_rule", "idx_casbin_rule");
  ASSERT_TRUE(idx.ok());
  EXPECT_TRUE(idx.value());

  // Rows written behind the enforcer count from the next reload.
  InsertRule("888", "/api/getApiList", "POST");
  // The row inserted after the build is invisible until LoadPolicy. After the reload a request
  // matches only on the exact subject, path and method: GET is refused, and so is subject "8881",
  // which only begins with "888".
  EXPECT_FALSE(e->Enforce("888", "/api/getApiList", "POST").value());
  ASSERT_TRUE(e->LoadPolicy().ok());
  EXPECT_TRUE(e->Enforce("888", "/api/getApiList", "POST").value());
  EXPECT_FALSE(e->Enforce("888", "/api/getApiList", "GET").value());
  EXPECT_FALSE(e->Enforce("8881", "/api/getApiList", "POST").value());
}

TEST_F(SqliteDb, RuleStoreKeepsOrderAndRefusesDuplicates) {
  CasbinRuleStore store(db_);
  ASSERT_TRUE(store.Migrate().ok());
  // Migrate can run on an existing table without failing.
  ASSERT_TRUE(store.Migrate().ok());  // a second migration changes nothing
  InsertRule("1", "/b", "GET");
  InsertRule("1", "/a", "");  // a grant stored without a method
  utils::casbin::Enforcer e(std::make_shared<CasbinRuleStore>(db_));
  ASSERT_TRUE(e.LoadPolicy().ok());
  auto rules = e.GetPolicy();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], (std::vector<std::string>{"1", "/b", "GET"}));
  // The empty method column is left off the loaded rule, so the second rule has two fields; the
  // rules come back in insert order.
  EXPECT_EQ(rules[1], (std::vector<std::string>{"1", "/a"}));
  EXPECT_TRUE(e.Enforce("1", "/b", "GET").value());

  // A duplicate inside one add is refused whole by the unique index.
  EXPECT_FALSE(e.AddPolicies({{"2", "/x", "GET"}, {"2", "/x", "GET"}}).ok());
  EXPECT_TRUE(e.GetFilteredPolicy(0, {"2"}).empty());
  std::vector<CasbinRule> rows;
  ASSERT_TRUE(db_.Model<CasbinRule>().Find(rows).ok());
  EXPECT_EQ(rows.size(), 2u);

  ASSERT_TRUE(e.AddPolicies({{"2", "/x", "GET"}, {"2", "/y", "POST"}}).value());
  // Filtering from field 1 on ("/x", "GET") removes ("2", "/x", "GET"). The count is 2 seeded + 2
  // added − 1 = 3 rows, and "/y" is last by id.
  auto removed = e.RemoveFilteredPolicy(1, {"/x", "GET"});
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value());
  rows.clear();
  ASSERT_TRUE(db_.Model<CasbinRule>().Order("id").Find(rows).ok());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].V1, "/y");
}

// A stored token is found in the cache right after the insert. A fresh cache plays a restart, and
// LoadAll brings the stored rows back.
TEST_F(SqliteDb, BlacklistInsertsThenCachesAndLoadsAfterRestart) {
  global::NewBlackCache(std::chrono::hours(1));
  global::SetDB(db_);
  ASSERT_TRUE(db_.AutoMigrate<JwtBlacklist>().ok());
  JwtBlacklist row;
  row.Jwt = "revoked-token";
  ASSERT_TRUE(JwtServiceApp.JsonInBlacklist(row).ok());
  EXPECT_TRUE(JwtServiceApp.IsBlacklist("revoked-token"));
  EXPECT_FALSE(JwtServiceApp.IsBlacklist("other-token"));

  // A restart empties the cache; the stored rows come back.
  global::NewBlackCache(std::chrono::hours(1));
  EXPECT_FALSE(JwtServiceApp.IsBlacklist("revoked-token"));
  LoadAll();
  EXPECT_TRUE(JwtServiceApp.IsBlacklist("revoked-token"));

  // A failed insert leaves the cache alone.
  global::SetDB(orm::DB());
  JwtBlacklist lost;
  lost.Jwt = "never-stored";
  EXPECT_FALSE(JwtServiceApp.JsonInBlacklist(lost).ok());
  EXPECT_FALSE(JwtServiceApp.IsBlacklist("never-stored"));
}

// With no Redis connection, both reading and storing a token fail under a "7d" expiry. Storing
// also fails with the expiry set to "soon", which is not a duration.
TEST(JwtService, RedisStepsFailCleanlyWithoutRedis) {
  global::ChangeConfig([](config::Server& s) { s.JWT.ExpiresTime = "7d"; });
  EXPECT_FALSE(JwtServiceApp.GetRedisJWT("admin").ok());
  EXPECT_FALSE(JwtServiceApp.SetRedisJWT("tok", "admin").ok());
  global::ChangeConfig([](config::Server& s) { s.JWT.ExpiresTime = "soon"; });
  EXPECT_FALSE(JwtServiceApp.SetRedisJWT("tok", "admin").ok());
}

}  // namespace
}  // namespace kvz::system
