// The first-run set-up through its routes: init/checkdb, init/initdb on
// SQLite (and MariaDB / PostgreSQL when the test servers run), the seed
// rows, the written configuration, base/env_status and base/set_admin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "api/v1/system/sys_base_api.h"
#include "api/v1/system/sys_initdb.h"
#include "core/typed/route.h"
#include "config/config.h"
#include "core/http/engine.h"
#include "core/viper.h"
#include "global/config.h"
#include "global/db.h"
#include "initialize/ensure_tables.h"
#include "model/example/records.h"
#include "model/system/records.h"
#include "service/system/sys_env.h"
#include "service/system/sys_initdb_service.h"
#include "source/seeds.h"
#include "utils/bcrypt.h"
#include "utils/orm/associations.h"
#include "utils/orm/connect.h"

namespace kvz {
namespace {

namespace fs = std::filesystem;
namespace sys = model::system;
using nlohmann::json;

std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

#define NEED_SERVER(var)                                                      \
  do {                                                                        \
    if (Env(var).empty()) {                                                   \
      if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << var << " is not set"; \
      GTEST_SKIP() << var << " not set: start scripts/test-servers.sh";      \
    }                                                                         \
  } while (0)

const char* kConfig = R"(jwt:
  signing-key: old-key
  expires-time: 7d
  buffer-time: 1d
system:
  db-type: ""
  default-password: "907358"
  router-prefix: ""
)";

// A working directory with a configuration file, the process-wide handles
// reset, and a registry holding every seed and the table-ensuring step.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvz-setup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);  // no menu files here
    std::ofstream(dir_ / "config.yaml") << kConfig;
    Restart();

    auto* pub = engine_.Group("");
    auto* init = pub->Group("init");
    typed::POST<typed::JsonByHandler<request::InitDB>>(init, "initdb", &v1::system::DBApi::InitDB, &db_api_);
    typed::POST<typed::None>(init, "checkdb", &v1::system::DBApi::CheckDB, &db_api_);
    auto* base = pub->Group("base");
    typed::GET<typed::None>(base, "env_status", &v1::system::BaseApi::EnvStatus, &base_api_);
    typed::POST<typed::JsonByHandler<request::Register>>(base, "set_admin", &v1::system::BaseApi::InitAdministrator,
                                                         &base_api_);
  }

  // What a new process starts with: the configuration file as it is on
  // disk, no database handle, and a registry holding every seed and the
  // table-ensuring step.
  void Restart() {
    if (auto db = global::KVZ_DB()) db.Close();
    global::SetDB({});
    vp_ = std::make_shared<core::ViperFile>((dir_ / "config.yaml").string());
    ASSERT_TRUE(vp_->ReadInConfig().ok());
    auto rec = std::make_shared<config::Server>();
    ASSERT_TRUE(core::DecodeConfig(vp_->Settings(), *rec).ok());
    {
      auto lock = global::LockConfigWriter();
      global::PublishConfig(rec);
    }
    global::SetVP(vp_);
    auto& reg = service::system::Registry();
    reg.Clear();
    ASSERT_TRUE(source::FileSeeds(reg).ok());
    ASSERT_TRUE(reg.Register(initialize::kEnsureTablesOrder, std::make_shared<initialize::EnsureTables>()).ok());
  }

  void TearDown() override {
    if (auto db = global::KVZ_DB()) db.Close();
    global::SetDB({});
    global::SetVP(nullptr);
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  json Call(const std::string& method, const std::string& path, const std::string& body = "",
            const std::string& ip = "127.0.0.1") {
    http::Request r;
    r.method = method;
    r.path = path;
    r.target = path;
    r.body = body;
    r.remote_ip = ip;
    http::Context c(std::move(r));
    engine_.ServeHTTP(c);
    return json::parse(c.ResponseBody());
  }

  YAML::Node File() { return YAML::LoadFile((dir_ / "config.yaml").string()); }

  fs::path dir_, old_cwd_;
  std::shared_ptr<core::ViperFile> vp_;
  http::Engine engine_;
  v1::system::DBApi db_api_;
  v1::system::BaseApi base_api_;
};

// What a fresh database holds after the seeds (no menu files).
void ExpectSeeded(const orm::DB& db) {
  auto count = [&](auto tag) {
    using T = decltype(tag);
    auto n = db.Model<T>().Count();
    EXPECT_TRUE(n.ok()) << n.error().text();
    return n.ok() ? *n : -1;
  };
  EXPECT_EQ(count(sys::SysApi{}), 95);
  EXPECT_EQ(count(sys::CasbinRule{}), 94);
  EXPECT_EQ(count(sys::SysAuthority{}), 1);
  EXPECT_EQ(count(sys::SysDictionary{}), 6);
  EXPECT_EQ(count(sys::SysDictionaryDetail{}), 25);
  EXPECT_EQ(count(sys::SysBaseMenu{}), 31);
  EXPECT_EQ(count(sys::SysUser{}), 1);
  EXPECT_EQ(count(model::example::ExaFileUploadAndDownload{}), 2);

  // Rules: none for the log-in or the e-mail example, one for the record
  // update that has no API row.
  auto rule = [&](const char* path, const char* method) {
    return db.Model<sys::CasbinRule>()
        .Where("ptype = ? AND v0 = ? AND v1 = ? AND v2 = ?", "p", "888", path, method)
        .Count()
        .value_or(-1);
  };
  EXPECT_EQ(rule("/base/login", "POST"), 0);
  EXPECT_EQ(rule("/email/emailSend", "POST"), 0);
  EXPECT_EQ(rule("/sysOperationRecord/updateSysOperationRecord", "PUT"), 1);
  EXPECT_EQ(rule("/menu/getMenu", "POST"), 1);

  std::vector<sys::SysAuthority> roles(1);
  ASSERT_TRUE(db.Model<sys::SysAuthority>().Where("authority_id = ?", 888).First(roles[0]).ok());
  EXPECT_EQ(roles[0].AuthorityName, "超级管理员");
  EXPECT_EQ(roles[0].DefaultRouter, "overview");
  ASSERT_TRUE(roles[0].ParentId.has_value());
  EXPECT_EQ(*roles[0].ParentId, 0u);
  ASSERT_TRUE(orm::PreloadMany2Many(db, roles, &sys::SysAuthority::SysBaseMenus, "SysBaseMenus").ok());
  EXPECT_EQ(roles[0].SysBaseMenus.size(), 31u);
  ASSERT_TRUE(orm::PreloadMany2Many(db, roles, &sys::SysAuthority::DataAuthorityId, "DataAuthorityId").ok());
  ASSERT_EQ(roles[0].DataAuthorityId.size(), 1u);
  EXPECT_EQ(roles[0].DataAuthorityId[0].AuthorityId, 888u);

  std::vector<sys::SysUser> users(1);
  ASSERT_TRUE(db.Model<sys::SysUser>().Where("username = ?", "admin").First(users[0]).ok());
  const auto& u = users[0];
  EXPECT_TRUE(utils::BcryptCheck("907358", u.Password));
  EXPECT_EQ(u.NickName, "管理员");
  EXPECT_EQ(u.AuthorityId, 888u);
  EXPECT_EQ(u.Phone, "N/A");
  EXPECT_EQ(u.SideMode, "dark");
  EXPECT_EQ(u.BaseColor, "#fff");
  EXPECT_EQ(u.ActiveColor, "#1890ff");
  EXPECT_EQ(u.Enable, 1);
  EXPECT_EQ(u.UUID.size(), 36u);
  ASSERT_TRUE(orm::PreloadMany2Many(db, users, &sys::SysUser::Authorities, "Authorities").ok());
  ASSERT_EQ(users[0].Authorities.size(), 1u);
  EXPECT_EQ(users[0].Authorities[0].AuthorityId, 888u);

  // "timestamp" has value and sort 5.
  sys::SysDictionaryDetail ts;
  ASSERT_TRUE(db.Model<sys::SysDictionaryDetail>().Where("label = ?", "timestamp").First(ts).ok());
  EXPECT_EQ(ts.Value, 5);
  EXPECT_EQ(ts.Sort, 5);
  sys::SysDictionary d;
  ASSERT_TRUE(db.Model<sys::SysDictionary>().Where("type = ?", "time.Time").First(d).ok());
  EXPECT_EQ(ts.SysDictionaryID, static_cast<int64_t>(d.Model.ID));
}

TEST_F(SetupTest, SqliteEndToEndThroughTheRoutes) {
  json r = Call("POST", "/init/checkdb");
  EXPECT_EQ(r["code"], 0);
  EXPECT_EQ(r["data"]["needInit"], true);
  EXPECT_EQ(r["msg"], "前往初始化数据库");
  r = Call("GET", "/base/env_status");
  EXPECT_EQ(r["data"], json::parse(R"({"version":"1.0-18","db_inited":false,"db_connected":false,"sys_inited":false})"));
  EXPECT_EQ(r["msg"], "OK");

  // No database name: refused, nothing made.
  for (const char* body : {R"({"dbType":"sqlite","dbPath":"data"})", R"({"dbType":"sqlite","dbName":""})", ""}) {
    r = Call("POST", "/init/initdb", body);
    EXPECT_EQ(r["code"], 7);
    EXPECT_EQ(r["msg"], "参数校验不通过") << body;
  }
  EXPECT_FALSE(global::KVZ_DB());

  r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main","password":"pw"})");
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "自动创建数据库成功");
  ASSERT_TRUE(fs::exists(dir_ / "data/main.db"));
  orm::DB db = global::KVZ_DB();
  ASSERT_TRUE(db);
  ExpectSeeded(db);
  EXPECT_TRUE(service::system::Registry().Empty());

  // The configuration names the new database, with a fresh signing key.
  YAML::Node f = File();
  EXPECT_EQ(f["system"]["db-type"].as<std::string>(), "sqlite");
  EXPECT_EQ(f["sqlite"]["path"].as<std::string>(), "data");
  EXPECT_EQ(f["sqlite"]["db-name"].as<std::string>(), "main");
  EXPECT_EQ(f["sqlite"]["max-open-conns"].as<int>(), 100);
  EXPECT_EQ(f["sqlite"]["log-mode"].as<std::string>(), "error");
  std::string key = f["jwt"]["signing-key"].as<std::string>();
  EXPECT_EQ(key.size(), 36u);
  EXPECT_NE(key, "old-key");
  EXPECT_EQ(global::KVZ_CONFIG()->JWT.SigningKey, key);
  EXPECT_EQ(f["autocode"]["root"].as<std::string>(), dir_.parent_path().string());

  r = Call("POST", "/init/checkdb");
  EXPECT_EQ(r["data"]["needInit"], false);
  EXPECT_EQ(r["msg"], "数据库无需初始化");
  r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"other"})");
  EXPECT_EQ(r["msg"], "已存在数据库配置");
  EXPECT_FALSE(fs::exists(dir_ / "data/other.db"));
  r = Call("GET", "/base/env_status");
  EXPECT_EQ(r["data"], json::parse(R"({"version":"1.0-18","db_inited":true,"db_connected":true,"sys_inited":false})"));

  // set_admin: empty name first, then empty password.
  r = Call("POST", "/base/set_admin", R"({"userName":"","passWord":""})");
  EXPECT_EQ(r["msg"], "用户名不能为空！");
  r = Call("POST", "/base/set_admin", R"({"userName":"root2"})");
  EXPECT_EQ(r["msg"], "密码不能为空!");
  r = Call("POST", "/base/set_admin", R"({"userName":"root2","passWord":"s3cret","phone":"123"})");
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "管理员用户设置成功");
  sys::SysUser u;
  ASSERT_TRUE(db.Model<sys::SysUser>().Where("id = ?", 1).First(u).ok());
  EXPECT_EQ(u.Username, "root2");
  EXPECT_TRUE(utils::BcryptCheck("s3cret", u.Password));
  EXPECT_EQ(u.NickName, "管理员");  // empty in the request: kept
  EXPECT_EQ(u.Phone, "123");
  EXPECT_EQ(u.Email, "N/A");
  EXPECT_TRUE(File()["system"]["inited"].as<bool>());
  EXPECT_TRUE(global::KVZ_CONFIG()->System.Inited);

  // Once only.
  r = Call("POST", "/base/set_admin", R"({"userName":"again","passWord":"x"})");
  EXPECT_EQ(r["code"], 7);
  ASSERT_TRUE(db.Model<sys::SysUser>().Where("id = ?", 1).First(u).ok());
  EXPECT_EQ(u.Username, "root2");
  r = Call("GET", "/base/env_status");
  EXPECT_EQ(r["data"]["sys_inited"], true);
}

// Without a token the administrator step is the set-up's own next step:
// another address is refused as if set up, and nothing changes; the step
// stays open a bounded time only.
TEST_F(SetupTest, SetAdminWithoutATokenOnlyFromTheSetUpsClientInTime) {
  ASSERT_EQ(Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"m"})", "10.0.0.7")["code"], 0);
  const auto opened = std::chrono::steady_clock::now();
  json r = Call("POST", "/base/set_admin", R"({"userName":"other","passWord":"pw"})", "10.0.0.8");
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["msg"], "系统已完成初始化，管理员已设置，不能重复设置");
  sys::SysUser u;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysUser>().Where("id = ?", 1).First(u).ok());
  EXPECT_EQ(u.Username, "admin");
  EXPECT_FALSE(global::KVZ_CONFIG()->System.Inited);
  EXPECT_TRUE(service::system::AdminStepOpenFor("10.0.0.7", opened + std::chrono::minutes(14)));
  EXPECT_FALSE(service::system::AdminStepOpenFor("10.0.0.7", opened + std::chrono::minutes(16)));
  r = Call("POST", "/base/set_admin", R"({"userName":"mine","passWord":"pw"})", "10.0.0.7");
  ASSERT_EQ(r["code"], 0) << r.dump();
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysUser>().Where("id = ?", 1).First(u).ok());
  EXPECT_EQ(u.Username, "mine");
}

TEST_F(SetupTest, SetAdminRegistersWhenUserOneIsMissing) {
  ASSERT_EQ(Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"m"})")["code"], 0);
  orm::DB db = global::KVZ_DB();
  ASSERT_TRUE(db.Model<sys::SysUser>().Unscoped().Where("id = ?", 1).Delete().ok());
  // A name that is taken fails.
  sys::SysUser other;
  other.Username = "taken";
  other.UUID = "u";
  ASSERT_TRUE(db.Create(other).ok());
  json r = Call("POST", "/base/set_admin", R"({"userName":"taken","passWord":"pw"})");
  EXPECT_EQ(r["msg"], "设置管理员失败!");
  EXPECT_FALSE(global::KVZ_CONFIG()->System.Inited);
  r = Call("POST", "/base/set_admin", R"({"userName":"boss","passWord":"pw","nickName":"B"})");
  ASSERT_EQ(r["code"], 0) << r.dump();
  sys::SysUser u;
  ASSERT_TRUE(db.Model<sys::SysUser>().Where("username = ?", "boss").First(u).ok());
  EXPECT_TRUE(utils::BcryptCheck("pw", u.Password));
  EXPECT_EQ(u.AuthorityId, 888u);
  EXPECT_EQ(u.Enable, 1);
}

TEST_F(SetupTest, FailedSetupsLeaveTheFileAloneAndSecondRunSkipsSeededData) {
  std::string before = YAML::Dump(File());
  // A directory that does not exist fails the connection: no database, no
  // configuration change, the set-up can be sent again.
  json r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"missing/dir","dbName":"m"})");
  EXPECT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化");
  EXPECT_FALSE(global::KVZ_DB());
  EXPECT_EQ(YAML::Dump(File()), before);
  EXPECT_FALSE(service::system::Registry().Empty());

  // A database seeded earlier: every seed is skipped, nothing doubles, and
  // the configuration is still written.
  {
    auto pre = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / "data/m.db").string(), {});
    ASSERT_TRUE(pre.ok());
    global::SetDB(*pre);
    auto& reg = service::system::Registry();
    reg.Sort();
    auto ctx = service::system::InitContext().WithValue("db", *pre);
    ASSERT_TRUE(service::system::createTables(ctx, reg.initializers()).ok());
    ASSERT_TRUE(service::system::initData(ctx, reg.initializers()).ok());
    pre->Close();
    global::SetDB({});
  }
  r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"m"})");
  ASSERT_EQ(r["code"], 0) << r.dump();
  ExpectSeeded(global::KVZ_DB());
  EXPECT_EQ(File()["system"]["db-type"].as<std::string>(), "sqlite");
}

// Once the configuration names the main database or the administrator is
// set, the public set-up is closed, whether or not that database answers:
// nobody can point a configured installation at a database of their own
// and log in as its seeded administrator.
TEST_F(SetupTest, AConfiguredInstallationCannotBeSetUpAgainEvenWhileItsDatabaseIsDown) {
  const std::string head = "jwt:\n  signing-key: old-key\n  expires-time: 7d\n  buffer-time: 1d\n";
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"mysql section complete, server down, not inited",
       head + "system:\n  db-type: mysql\n  default-password: '907358'\n"
              "mysql:\n  path: 127.0.0.1\n  port: '1'\n  db-name: console\n  username: u\n"},
      {"pgsql section complete, server down, inited",
       head + "system:\n  db-type: pgsql\n  inited: true\n  default-password: '907358'\n"
              "pgsql:\n  path: 127.0.0.1\n  port: '1'\n  db-name: console\n"},
      {"sqlite section complete",
       head + "system:\n  db-type: sqlite\n  default-password: '907358'\nsqlite:\n  path: data\n  db-name: main\n"},
      {"section written by a set-up sent without host and port",
       head + "system:\n  db-type: mysql\n  default-password: '907358'\nmysql:\n  db-name: console\n"},
      {"unknown type, the MySQL section it falls back to is named",
       head + "system:\n  db-type: ''\n  default-password: '907358'\nmysql:\n  db-name: console\n"},
      {"only the db-list entry that stands in for the main database",
       head + "system:\n  db-type: mysql\n  default-password: '907358'\n"
              "db-list:\n  - alias-name: system\n    type: mysql\n    db-name: console\n"},
      {"administrator set, no database section", head + "system:\n  inited: true\n  default-password: '907358'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir_ / "config.yaml") << c.file;
    Restart();
    const std::string before = YAML::Dump(File());
    json r = Call("POST", "/init/checkdb");
    EXPECT_EQ(r["data"]["needInit"], false);
    EXPECT_EQ(r["msg"], "数据库无需初始化");
    r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"taken"})");
    EXPECT_EQ(r["code"], 7);
    EXPECT_EQ(r["msg"], "已存在数据库配置");
    EXPECT_FALSE(global::KVZ_DB());
    EXPECT_FALSE(fs::exists(dir_ / "data/taken.db"));
    EXPECT_EQ(YAML::Dump(File()), before);
    // The service refuses on its own as well.
    EXPECT_FALSE(service::system::InitDBServiceApp().InitDB(request::InitDB{"sqlite", "", "", "", "", "taken", "data"}).ok());
    EXPECT_FALSE(fs::exists(dir_ / "data/taken.db"));
  }
  // A section that names no database (the file a fresh installation ships)
  // leaves the set-up open.
  std::ofstream(dir_ / "config.yaml")
      << head + "system:\n  db-type: sqlite\n  default-password: '907358'\nsqlite:\n  path: ./\n  db-name: ''\n";
  Restart();
  EXPECT_EQ(Call("POST", "/init/checkdb")["data"]["needInit"], true);
  EXPECT_EQ(Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})")["code"], 0);
}

// Every input a seed needs is checked before anything is written.
TEST_F(SetupTest, AMissingInitialPasswordStopsTheSetUpBeforeAnythingIsMade) {
  std::ofstream(dir_ / "config.yaml") << "jwt:\n  signing-key: old-key\nsystem:\n  db-type: ''\n";
  Restart();
  const std::string before = YAML::Dump(File());
  json r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})");
  EXPECT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化");
  EXPECT_FALSE(fs::exists(dir_ / "data/main.db"));
  EXPECT_FALSE(global::KVZ_DB());
  EXPECT_EQ(YAML::Dump(File()), before);
  EXPECT_FALSE(service::system::Registry().Empty());
}

// Names that a connection text, the configuration file or the database
// would not keep exactly are refused before anything is created.
TEST_F(SetupTest, ADatabaseNameThatCannotBeCarriedExactlyIsRefused) {
  struct Case {
    const char* what;
    json body;
    const char* file;  // what must not appear
  } cases[] = {
      {"NUL byte", {{"dbType", "sqlite"}, {"dbPath", "data"}, {"dbName", std::string("m\0x", 3)}}, "data/m"},
      {"line break", {{"dbType", "sqlite"}, {"dbPath", "data"}, {"dbName", "m\nx"}}, "data/m\nx.db"},
      {"tab", {{"dbType", "sqlite"}, {"dbPath", "data"}, {"dbName", "m\tx"}}, "data/m\tx.db"},
      {"a file name read as a URI", {{"dbType", "sqlite"}, {"dbPath", ""}, {"dbName", "FILE:main"}}, "main.db"},
      {"NUL in the directory", {{"dbType", "sqlite"}, {"dbPath", std::string("data\0/x", 7)}, {"dbName", "m"}},
       "data/m.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json r = Call("POST", "/init/initdb", c.body.dump());
    EXPECT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化");
    EXPECT_FALSE(global::KVZ_DB());
    EXPECT_FALSE(fs::exists(dir_ / c.file));
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "data"));
  struct Name {
    std::string name;
    const char* type;
    bool ok;
  } names[] = {
      {"Mixed_Case 'quoted\"name\"", "pgsql", true},
      {"one blank", "pgsql", true},
      {"two blanks here", "pgsql", false},
      {"two blanks here", "mysql", true},
      {std::string(63, 'x'), "pgsql", true},
      {std::string(64, 'x'), "pgsql", false},
      {"a\x7f", "mysql", false},
      {"ü ünïcode", "mysql", true},
  };
  for (const auto& n : names)
    EXPECT_EQ(service::system::CheckDatabaseName(n.name, n.type).ok(), n.ok) << n.name;
}

// A database that already holds what an earlier, stopped set-up wrote.
orm::DB OpenSqlite(const fs::path& file) {
  auto db = orm::OpenDsn(orm::Kind::Sqlite, file.string(), {});
  EXPECT_TRUE(db.ok()) << db.error().text();
  return db.ok() ? *db : orm::DB();
}

// A table that exists under the seed's name but takes none of its rows
// (a column without a default that the seed never fills).
const char* kBlockingTable = "CREATE TABLE sys_dictionary_details (id INTEGER PRIMARY KEY, blocker TEXT NOT NULL)";

// The set-up breaks in the middle of its data pass (the API rows, the rules,
// the role and the dictionaries are in; the dictionary entries fail); after
// a restart it is sent again and finishes: every seeded table holds exactly
// what a set-up in one go leaves, nothing twice.
TEST_F(SetupTest, ASetUpStoppedInTheDataPassIsFinishedByTheNextOne) {
  {
    orm::DB pre = OpenSqlite(dir_ / "data/main.db");
    ASSERT_TRUE(pre.Exec(kBlockingTable).ok());
    pre.Close();
  }
  const std::string before = YAML::Dump(File());
  json r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})");
  ASSERT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化");
  {
    orm::DB db = global::KVZ_DB();
    ASSERT_TRUE(db);
    EXPECT_EQ(db.Model<sys::SysApi>().Count().value_or(-1), 95);
    EXPECT_EQ(db.Model<sys::SysDictionary>().Count().value_or(-1), 6);
    EXPECT_EQ(db.Model<sys::SysUser>().Count().value_or(-1), 0);
  }
  // Until the restart this process refuses; the file names no database.
  EXPECT_EQ(Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})")["msg"],
            "已存在数据库配置");
  EXPECT_EQ(YAML::Dump(File()), before);

  Restart();
  {
    orm::DB pre = OpenSqlite(dir_ / "data/main.db");
    ASSERT_TRUE(pre.Exec("DROP TABLE sys_dictionary_details").ok());
    pre.Close();
  }
  r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})");
  ASSERT_EQ(r["code"], 0) << r.dump();
  ExpectSeeded(global::KVZ_DB());
  EXPECT_EQ(File()["sqlite"]["db-name"].as<std::string>(), "main");

  // A third run on the finished database (a new process whose file lost the
  // section) inserts nothing.
  std::ofstream(dir_ / "config.yaml") << kConfig;
  Restart();
  ASSERT_EQ(Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})")["code"], 0);
  ExpectSeeded(global::KVZ_DB());
}

// An "admin" left without its role by an earlier run is completed, not
// doubled.
TEST_F(SetupTest, AnAdministratorLeftWithoutItsRoleIsNotInsertedTwice) {
  {
    orm::DB pre = OpenSqlite(dir_ / "data/main.db");
    ASSERT_TRUE(pre.AutoMigrate<sys::SysUser>().ok());
    sys::SysUser u;
    u.Username = "admin";
    u.UUID = "00000000-0000-4000-8000-000000000000";
    u.Password = "x";
    u.AuthorityId = 888;
    ASSERT_TRUE(pre.Create(u).ok());
    pre.Close();
  }
  json r = Call("POST", "/init/initdb", R"({"dbType":"sqlite","dbPath":"data","dbName":"main"})");
  ASSERT_EQ(r["code"], 0) << r.dump();
  orm::DB db = global::KVZ_DB();
  EXPECT_EQ(db.Model<sys::SysUser>().Count().value_or(-1), 1);
  std::vector<sys::SysUser> users(1);
  ASSERT_TRUE(db.Model<sys::SysUser>().Where("username = ?", "admin").First(users[0]).ok());
  ASSERT_TRUE(orm::PreloadMany2Many(db, users, &sys::SysUser::Authorities, "Authorities").ok());
  ASSERT_EQ(users[0].Authorities.size(), 1u);
  EXPECT_EQ(users[0].Authorities[0].AuthorityId, 888u);
}

TEST(SetupSql, CreateStatementsQuoteTheName) {
  EXPECT_EQ(service::system::MysqlCreateDatabaseSql("a`b"),
            "CREATE DATABASE IF NOT EXISTS `a``b` DEFAULT CHARACTER SET utf8mb4 DEFAULT COLLATE utf8mb4_general_ci;");
  EXPECT_EQ(service::system::PgsqlCreateDatabaseSql("Mixed\"Name"), "CREATE DATABASE \"Mixed\"\"Name\"");
}

TEST(SetupSql, DsnDefaultsOnlyForCreation) {
  request::InitDB r;
  r.UserName = "u";
  r.Password = "p@ss word";
  r.DBName = "x";
  auto section = r.ToMysqlConfig();
  EXPECT_EQ(r.MysqlEmptyDsn(), "u:p%40ss%20word@tcp(127.0.0.1:3306)/?");
  EXPECT_EQ(section.Path, "");
  EXPECT_EQ(section.Port, "");
  EXPECT_EQ(section.Config, "charset=utf8mb4&parseTime=True&loc=Local");
  request::InitDB p;
  EXPECT_NE(p.PgsqlEmptyDsn().find("dbname='postgres'"), std::string::npos);
  EXPECT_EQ(p.Host, "127.0.0.1");
  EXPECT_EQ(p.Port, "5432");
  request::InitDB s;
  s.DBPath = "data/./";
  s.DBName = "main";
  EXPECT_EQ(s.SqliteEmptyDsn(), "data/main.db");
  s.DBPath = "";
  EXPECT_EQ(s.SqliteEmptyDsn(), "main.db");
}

// MariaDB: the database is created when missing (a name with a backtick
// included); a second set-up in the process is refused.
TEST_F(SetupTest, MysqlCreatesTheDatabaseAndSeeds) {
  NEED_SERVER("KVZ_TEST_MYSQL_HOST");
  const std::string name = "kvz_setup_`" + std::to_string(::getpid());
  json body = {{"dbType", "mssql"},  // anything unknown takes MySQL
               {"host", Env("KVZ_TEST_MYSQL_HOST")},
               {"port", Env("KVZ_TEST_MYSQL_PORT")},
               {"userName", Env("KVZ_TEST_MYSQL_USER")},
               {"password", Env("KVZ_TEST_MYSQL_PASSWORD")},
               {"dbName", name}};
  json r = Call("POST", "/init/initdb", body.dump());
  ASSERT_EQ(r["code"], 0) << r.dump();
  ExpectSeeded(global::KVZ_DB());
  YAML::Node f = File();
  EXPECT_EQ(f["system"]["db-type"].as<std::string>(), "mysql");
  EXPECT_EQ(f["mysql"]["db-name"].as<std::string>(), name);
  EXPECT_EQ(Call("POST", "/init/initdb", body.dump())["msg"], "已存在数据库配置");
  auto rows = global::KVZ_DB().Raw("SELECT DATABASE()");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*(*rows)[0].values[0], name);
  (void)global::KVZ_DB().Exec("DROP DATABASE `" + std::string("kvz_setup_``") + std::to_string(::getpid()) + "`");
}

// PostgreSQL: the database is created under exactly its name (mixed case,
// a blank, both quotes); a new process whose configuration names no database
// finishes a set-up on it rather than failing because it exists.
TEST_F(SetupTest, PgsqlCreatesTheDatabaseAndASecondSetUpUsesIt) {
  NEED_SERVER("KVZ_TEST_PG_HOST");
  const std::string name = "Kvz_Setup \"q'" + std::to_string(::getpid());
  json body = {{"dbType", "pgsql"},
               {"host", Env("KVZ_TEST_PG_HOST")},
               {"port", Env("KVZ_TEST_PG_PORT")},
               {"userName", Env("KVZ_TEST_PG_USER")},
               {"password", Env("KVZ_TEST_PG_PASSWORD")},
               {"dbName", name}};
  json r = Call("POST", "/init/initdb", body.dump());
  ASSERT_EQ(r["code"], 0) << r.dump();
  ExpectSeeded(global::KVZ_DB());
  EXPECT_EQ(File()["system"]["db-type"].as<std::string>(), "pgsql");
  EXPECT_EQ(File()["pgsql"]["db-name"].as<std::string>(), name);
  auto rows = global::KVZ_DB().Raw("SELECT current_database()");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*(*rows)[0].values[0], name);

  std::ofstream(dir_ / "config.yaml") << kConfig;
  Restart();
  r = Call("POST", "/init/initdb", body.dump());
  ASSERT_EQ(r["code"], 0) << r.dump();
  ExpectSeeded(global::KVZ_DB());
  Restart();

  auto admin = orm::OpenDsn(orm::Kind::Postgres, Env("KVZ_TEST_PG_DSN"), {});
  ASSERT_TRUE(admin.ok());
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  EXPECT_TRUE(admin->Exec("DROP DATABASE " + quoted + "\"").ok());
  admin->Close();
}

// The servers behind MariaDB and PostgreSQL set-ups, for the cases below.
struct ServerKind {
  const char* type;  // the request's dbType
  const char* env;   // the test servers' variable prefix
  orm::Kind kind;
};
const ServerKind kMariaDB{"mysql", "KVZ_TEST_MYSQL", orm::Kind::Mysql};
const ServerKind kPostgres{"pgsql", "KVZ_TEST_PG", orm::Kind::Postgres};

std::string Var(const ServerKind& k, const char* what) { return Env((std::string(k.env) + "_" + what).c_str()); }

json SetupBody(const ServerKind& k, const std::string& name) {
  return {{"dbType", k.type},         {"host", Var(k, "HOST")},         {"port", Var(k, "PORT")},
          {"userName", Var(k, "USER")}, {"password", Var(k, "PASSWORD")}, {"dbName", name}};
}

// A connection to the named database of the test server, or to the
// server's own test database with an empty name.
orm::DB Connect(const ServerKind& k, const std::string& name = "") {
  request::InitDB r;
  r.Host = Var(k, "HOST");
  r.Port = Var(k, "PORT");
  r.UserName = Var(k, "USER");
  r.Password = Var(k, "PASSWORD");
  r.DBName = name.empty() ? Var(k, "DB") : name;
  auto db = k.kind == orm::Kind::Mysql ? orm::OpenDsn(k.kind, r.ToMysqlConfig().Dsn(), {})
                                       : orm::OpenDsn(k.kind, r.ToPgsqlConfig().Dsn(), {});
  EXPECT_TRUE(db.ok()) << db.error().text();
  return db.ok() ? *db : orm::DB();
}

int64_t DatabasesNamed(const ServerKind& k, const std::string& like) {
  orm::DB db = Connect(k);
  auto rows = k.kind == orm::Kind::Mysql
                  ? db.Raw("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name LIKE ?", {orm::Arg(like)})
                  : db.Raw("SELECT COUNT(*) FROM pg_database WHERE datname LIKE ?", {orm::Arg(like)});
  db.Close();
  if (!rows.ok() || rows->empty() || !(*rows)[0].values[0]) return -1;
  return std::stoll(*(*rows)[0].values[0]);
}

void DropDatabase(const ServerKind& k, const std::string& name) {
  orm::DB db = Connect(k);
  const char q = k.kind == orm::Kind::Mysql ? '`' : '"';
  std::string quoted(1, q);
  for (char c : name) {
    quoted += c;
    if (c == q) quoted += q;
  }
  quoted += q;
  (void)db.Exec("DROP DATABASE " + quoted);
  db.Close();
}

class ServerSetupTest : public SetupTest, public ::testing::WithParamInterface<ServerKind> {};

// The set-up breaks in the middle of its data pass on the server's database;
// after a restart it is sent again and finishes with every seeded table as
// a set-up in one go leaves it.
TEST_P(ServerSetupTest, AStoppedSetUpIsFinishedByTheNextOne) {
  const ServerKind k = GetParam();
  NEED_SERVER((std::string(k.env) + "_HOST").c_str());
  const std::string name = "kvz_resume_" + std::to_string(::getpid());
  DropDatabase(k, name);
  {
    orm::DB server = Connect(k);
    ASSERT_TRUE(server.Exec(k.kind == orm::Kind::Mysql ? "CREATE DATABASE `" + name + "`"
                                                        : "CREATE DATABASE \"" + name + "\"")
                    .ok());
    server.Close();
    orm::DB pre = Connect(k, name);
    ASSERT_TRUE(pre.Exec("CREATE TABLE sys_dictionary_details (id INTEGER PRIMARY KEY, blocker VARCHAR(10) NOT NULL)").ok());
    pre.Close();
  }
  const std::string body = SetupBody(k, name).dump();
  json r = Call("POST", "/init/initdb", body);
  ASSERT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化");
  EXPECT_EQ(global::KVZ_DB().Model<sys::SysDictionary>().Count().value_or(-1), 6);

  Restart();
  {
    orm::DB pre = Connect(k, name);
    ASSERT_TRUE(pre.Exec("DROP TABLE sys_dictionary_details").ok());
    pre.Close();
  }
  r = Call("POST", "/init/initdb", body);
  ASSERT_EQ(r["code"], 0) << r.dump();
  ExpectSeeded(global::KVZ_DB());
  EXPECT_EQ(File()["system"]["db-type"].as<std::string>(), k.type);
  Restart();
  DropDatabase(k, name);
}

// A configured installation whose database server is down refuses the
// set-up; a name the server would not keep exactly creates nothing.
TEST_P(ServerSetupTest, RefusalsCreateNothing) {
  const ServerKind k = GetParam();
  NEED_SERVER((std::string(k.env) + "_HOST").c_str());
  const std::string tag = "kvz_refused_" + std::to_string(::getpid());
  const std::string too_long = tag + std::string(70 - tag.size(), 'x');
  std::vector<std::string> refused = {tag + "\t", tag + "\n", too_long};
  if (k.kind == orm::Kind::Postgres) refused.push_back(tag + " two blanks");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    json r = Call("POST", "/init/initdb", SetupBody(k, name).dump());
    EXPECT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化");
    EXPECT_FALSE(global::KVZ_DB());
  }
  EXPECT_EQ(DatabasesNamed(k, tag + "%"), 0);

  // Configured for this server's type on a port where nothing listens.
  std::ofstream(dir_ / "config.yaml") << std::string("jwt:\n  signing-key: k\nsystem:\n  db-type: ") + k.type +
                                             "\n  default-password: '1'\n" + k.type +
                                             ":\n  path: 127.0.0.1\n  port: '1'\n  db-name: console\n";
  Restart();
  const std::string before = YAML::Dump(File());
  json r = Call("POST", "/init/initdb", SetupBody(k, tag).dump());
  EXPECT_EQ(r["msg"], "已存在数据库配置");
  EXPECT_EQ(YAML::Dump(File()), before);
  EXPECT_EQ(DatabasesNamed(k, tag + "%"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSetupTest, ::testing::Values(kMariaDB, kPostgres),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace
}  // namespace kvz
