// The entity store's start-up step: its file is opened (and so created)
// only once the configuration names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "global/config.h"
#include "global/ent.h"
#include "initialize/steps.h"
#include "model/system/ent/client.h"
#include "model/system/identity.h"
#include "tests/kit/kit.h"
#include "utils/orm/connect.h"

namespace kvz::initialize {
namespace {

namespace fs = std::filesystem;

// The store connects at its first statement: that is when SQLite makes the
// file. Whether the statement finds its table does not matter here.
void Use(const std::shared_ptr<ent::Client>& client) {
  (void)client->SysApis.Query().Count(ent::Context::Background());
}

void UseSqlite(const std::string& path, const std::string& name) {
  auto lock = global::LockConfigWriter();
  config::Server cfg = *global::KVZ_CONFIG();
  cfg.Sqlite.Path = path;
  cfg.Sqlite.Dbname = name;
  global::PublishConfig(std::make_shared<const config::Server>(cfg));
}

class EntityStoreStep : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    steps::CloseEntityStore();
    fs::current_path(old_);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    return out;
  }
  testkit::TempDir dir_;
  fs::path old_;
};

TEST_F(EntityStoreStep, NoFileUntilTheConfigurationNamesOne) {
  for (const char* path : {"./", "", "sub"}) {
    UseSqlite(path, "");
    ASSERT_TRUE(steps::OpenEntityStore().ok()) << path;
    EXPECT_EQ(global::KVZ_ENT_DB(), nullptr) << path;
    EXPECT_TRUE(Files().empty()) << path << ": " << (Files().empty() ? "" : Files()[0]);
    steps::CloseEntityStore();
  }

  // The set-up writes the section: the store opens at its next use.
  UseSqlite("./", "");
  ASSERT_TRUE(steps::OpenEntityStore().ok());
  EXPECT_EQ(global::KVZ_ENT_DB(), nullptr);
  UseSqlite("./", "kvz");
  auto client = global::KVZ_ENT_DB();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(global::KVZ_ENT_DB(), client);  // opened once
  Use(client);
  EXPECT_EQ(Files(), std::vector<std::string>{"kvz.db"});

  // Closed at shutdown, it stays closed.
  steps::CloseEntityStore();
  EXPECT_EQ(global::KVZ_ENT_DB(), nullptr);
}

TEST_F(EntityStoreStep, ANamedFileOpensAtStart) {
  struct Case { const char* path; const char* name; const char* file; };
  for (const auto& c : {Case{"./", "main", "main.db"}, Case{"", "ws", "ws.db"}, Case{"d/", "in", "d/in.db"}}) {
    if (fs::path(c.file).has_parent_path()) fs::create_directories(fs::path(c.file).parent_path());
    UseSqlite(c.path, c.name);
    ASSERT_TRUE(steps::OpenEntityStore().ok()) << c.file;
    auto client = global::KVZ_ENT_DB();
    ASSERT_NE(client, nullptr) << c.file;
    Use(client);
    EXPECT_TRUE(fs::exists(c.file)) << c.file;
    steps::CloseEntityStore();
  }
}

std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// YAML single-quoted text: the test server's password holds "@", "/" and ";".
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// With a PostgreSQL main database, the routes' API rows are written at
// start; with no SQLite file named they go to the main database, and the
// workspace gains no ".db".
TEST(EntityStoreServer, NoStrayFileBesideAPostgresDatabase) {
  const std::string dsn = Env("KVZ_TEST_PG_DSN");
  if (dsn.empty()) {
    if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << "PostgreSQL test server required but not configured";
    GTEST_SKIP() << "no PostgreSQL test server (KVZ_TEST_PG_DSN)";
  }
  orm::Options quiet;
  quiet.log.level = orm::LogLevel::Silent;
  auto admin = orm::OpenDsn(orm::Kind::Postgres, dsn, quiet);
  ASSERT_TRUE(admin.ok()) << admin.error().text();
  const std::string own = "kvzstray_" + std::to_string(::getpid());
  (void)admin->Exec("DROP DATABASE IF EXISTS " + own);
  ASSERT_TRUE(admin->Exec("CREATE DATABASE " + own).ok());

  testkit::TempDir d;
  int port = testkit::FreePort();
  d.Write("config.yaml",
          "jwt:\n  signing-key: stray-test-key\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: KVZ\n"
          "zap:\n  level: info\n  director: log\n"
          "system:\n  addr: " + std::to_string(port) + "\n  db-type: pgsql\n"
          "pgsql:\n  path: " + Quoted(Env("KVZ_TEST_PG_HOST")) + "\n  port: " + Quoted(Env("KVZ_TEST_PG_PORT")) +
          "\n  config: sslmode=disable\n  db-name: " + own + "\n  username: " + Quoted(Env("KVZ_TEST_PG_USER")) +
          "\n  password: " + Quoted(Env("KVZ_TEST_PG_PASSWORD")) + "\n  max-idle-conns: 2\n  max-open-conns: 10\n"
          "sqlite:\n  path: ./\n  db-name: \"\"\n");
  {
    testkit::ServerProcess srv({"-c", "config.yaml"}, d.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0) << srv.Output();
  }
  EXPECT_FALSE(fs::exists(d.Join(".db")));
  std::string at = "dbname='" + Env("KVZ_TEST_PG_DB") + "'";
  std::string own_dsn = dsn;
  ASSERT_NE(own_dsn.find(at), std::string::npos);
  own_dsn.replace(own_dsn.find(at), at.size(), "dbname='" + own + "'");
  {
    auto db = orm::OpenDsn(orm::Kind::Postgres, own_dsn, quiet);
    ASSERT_TRUE(db.ok()) << db.error().text();
    auto n = db->Model<model::system::SysApi>().Count();
    ASSERT_TRUE(n.ok()) << n.error().text();
    EXPECT_GT(*n, 0) << "the start-up's API rows reach the main database";
    db->Close();
  }
  (void)admin->Exec("DROP DATABASE IF EXISTS " + own);
}

}  // namespace
}  // namespace kvz::initialize
