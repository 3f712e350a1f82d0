// The routes of the dictionaries, operation records and system group through
// the HTTP engine: replies, fixed failure texts, their log entries and which
// routes the operation-record middleware records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/http/engine.h"
#include "core/router/router.h"
#include "core/viper.h"
#include "global/config.h"
#include "global/log.h"
#include "middleware/operation.h"
#include "router/enter.h"
#include "service/system/sys_dictionary.h"
#include "service/system/sys_system_records_fixture.h"

namespace kvz {
namespace {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;
using model::system::SysOperationRecord;
using nlohmann::json;

// A log sink that keeps each entry's message and its string "error" field, so tests can check what
// a failure logged; Enabled accepts every level, so nothing is filtered out.
class MemoryCore : public global::Core {
 public:
  struct Line {
    std::string message, error;
  };
  bool Enabled(global::Level) const override { return true; }
  void Write(const global::Entry& e) override {
    Line l{std::string(e.message), ""};
    // Only a field keyed "error" holding a string is kept; any other value leaves error empty, and
    // when several such fields match, the last one wins.
    for (const auto& f : e.fields)
      if (f.key == "error")
        if (auto* t = std::get_if<std::string>(&f.value)) l.error = *t;
    // The mutex is public so Logged can hold it while it reads lines.
    std::lock_guard<std::mutex> g(mu);
    lines.push_back(std::move(l));
  }
  std::mutex mu;
  std::vector<Line> lines;
};

// What the operation-record middleware was handed, by path.
std::vector<SysOperationRecord>& Recorded() {
  // A function-local static, so its contents outlive each test; SetUp clears it every time.
  static std::vector<SysOperationRecord> r;
  return r;
}

class Routes : public service::system::testing::RecordsDb {
 protected:
  void SetUp() override {
    RecordsDb::SetUp();
    // The static initialiser runs once per process, so the middleware is registered at slot 9 only
    // once although SetUp runs for every test; its sink stores each record and returns an empty
    // Status as success.
    static bool registered = [] {
      router::RegisterMiddleware(9, [] {
        return middleware::OperationRecord([](SysOperationRecord r) {
          Recorded().push_back(std::move(r));
          return Status{};
        });
      });
      return true;
    }();
    (void)registered;
    Recorded().clear();
    // A fresh sink and logger for each test, so Logged sees only entries from the current test.
    log_ = std::make_shared<MemoryCore>();
    global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{log_}));
    // The routes are mounted under "/api", so Call prefixes every path with it and recorded paths
    // carry the prefix.
    auto* g = engine_.Group("/api");
    auto& sys = router_app::RouterGroupApp.System;
    sys.InitSysDictionaryRouter(g);
    sys.InitSysDictionaryDetailRouter(g);
    sys.InitSysOperationRecordRouter(g);
    sys.InitSystemRouter(g);
  }

  json Call(const std::string& method, const std::string& path, const std::string& query = "",
            const std::string& body = "") {
    http::Request r;
    r.method = method;
    r.path = "/api/" + path;
    r.raw_query = query;
    r.target = query.empty() ? r.path : r.path + "?" + query;
    r.body = body;
    r.remote_ip = "10.1.2.3";
    http::Context c(std::move(r));
    engine_.ServeHTTP(c);
    // Every reply uses HTTP 200; success or failure is the JSON code, 0 or 7, as ExpectOk and
    // ExpectFail check.
    EXPECT_EQ(c.StatusCode(), 200) << path;
    last_body_ = c.ResponseBody();
    // Parsed with exceptions off: a body that is not JSON yields a discarded value, which fails
    // the expectation instead of throwing.
    auto j = json::parse(c.ResponseBody(), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << c.ResponseBody();
    return j;
  }
  static void ExpectOk(const json& j, const std::string& msg) {
    EXPECT_EQ(j["code"], 0) << j.dump();
    EXPECT_EQ(j["msg"], msg) << j.dump();
  }
  static void ExpectFail(const json& j, const std::string& msg) {
    EXPECT_EQ(j["code"], 7) << j.dump();
    EXPECT_EQ(j["msg"], msg) << j.dump();
  }
  // The error field of the last log entry with that message.
  std::optional<std::string> Logged(const std::string& message) {
    std::lock_guard<std::mutex> g(log_->mu);
    // Scans from the newest line back, so the latest entry wins; nullopt means the message was
    // never logged, which differs from an entry logged with an empty error.
    for (auto it = log_->lines.rbegin(); it != log_->lines.rend(); ++it)
      if (it->message == message) return it->error;
    return std::nullopt;
  }
  std::vector<std::string> RecordedPaths() {
    std::vector<std::string> out;
    for (const auto& r : Recorded()) out.push_back(r.Path);
    return out;
  }

  http::Engine engine_;
  std::shared_ptr<MemoryCore> log_;
  std::string last_body_;
};

TEST_F(Routes, DictionaryWritesAreRecordedAndAnswerFixedTexts) {
  ExpectOk(Call("POST", "sysDictionary/createSysDictionary", "",
                R"({"name":"性别","type":"gender","status":true,"desc":"d",)"
                R"("sysDictionaryDetails":[{"label":"男","value":1,"status":true,"sort":2},)"
                R"({"label":"女","value":2,"status":true,"sort":1},{"label":"x","value":3,"status":false}]})"),
           "创建成功");
  // A second dictionary of the same type fails; the log entry's message is the reply text with "!"
  // appended.
  auto dup = Call("POST", "sysDictionary/createSysDictionary", "", R"({"type":"gender"})");
  ExpectFail(dup, "创建失败");
  EXPECT_EQ(Logged("创建失败!"), std::optional<std::string>("存在相同的type，不允许创建"));
  ExpectFail(Call("POST", "sysDictionary/createSysDictionary", "", ""), "EOF");
  // The decoder's text is not fixed here, so the same call is made twice and the first reply's msg
  // is compared with the second's.
  ExpectFail(Call("POST", "sysDictionary/createSysDictionary", "", R"({"status":"yes"})"),
             Call("POST", "sysDictionary/createSysDictionary", "", R"({"status":"yes"})")["msg"]);

  auto found = Call("GET", "sysDictionary/findSysDictionary", "type=gender");
  ExpectOk(found, "查询成功");
  const auto& d = found["data"]["resysDictionary"];
  EXPECT_EQ(d["name"], "性别");
  // Three entries were sent but two come back: the one with status false is left out, and the
  // entry with sort 1 comes before the one with sort 2.
  ASSERT_EQ(d["sysDictionaryDetails"].size(), 2u);
  EXPECT_EQ(d["sysDictionaryDetails"][0]["label"], "女");
  uint64_t id = d["ID"];
  EXPECT_EQ(d["sysDictionaryDetails"][0]["sysDictionaryID"], id);
  EXPECT_FALSE(d.contains("DeletedAt"));

  // Adding status=false to the query makes the lookup fail, logged as "record not found".
  ExpectFail(Call("GET", "sysDictionary/findSysDictionary", "type=gender&status=false"), "字典未创建或未开启");
  EXPECT_EQ(Logged("字典未创建或未开启!"), std::optional<std::string>("record not found"));
  ExpectOk(Call("GET", "sysDictionary/findSysDictionary", "ID=" + std::to_string(id)), "查询成功");

  ExpectOk(Call("PUT", "sysDictionary/updateSysDictionary", "",
                R"({"ID":)" + std::to_string(id) + R"(,"name":"sex","type":"gender","status":true})"),
           "更新成功");
  ExpectFail(Call("PUT", "sysDictionary/updateSysDictionary", "", R"({"ID":999,"type":"t"})"), "更新失败");

  // "id" fills ID when no key matches exactly.
  ExpectOk(Call("DELETE", "sysDictionary/deleteSysDictionary", "", R"({"id":)" + std::to_string(id) + "}"),
           "删除成功");
  ExpectFail(Call("DELETE", "sysDictionary/deleteSysDictionary", "", R"({"id":)" + std::to_string(id) + "}"),
             "删除失败");
  EXPECT_EQ(Logged("删除失败!"), std::optional<std::string>("请不要搞事"));

  for (const auto& p : RecordedPaths()) EXPECT_EQ(p.find("find"), std::string::npos) << p;
  auto paths = RecordedPaths();
  // Every call to a write route is recorded, failures included: create ran 5 times (460, 465, 468,
  // and twice at 469), update ran 2 times and delete ran 2 times.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/sysDictionary/createSysDictionary"), 5);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/sysDictionary/updateSysDictionary"), 2);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/sysDictionary/deleteSysDictionary"), 2);
}

TEST_F(Routes, DictionaryListNeedsPagingAndLeavesEntriesOut) {
  SysDictionary d;
  d.Type = "t";
  d.Name = "n";
  d.Status = true;
  d.SysDictionaryDetails = {SysDictionaryDetail{}};
  ASSERT_TRUE(service::system::DictionaryServiceApp().CreateSysDictionary(d).ok());

  // Verification asks for page before pageSize, so a query with neither reports the Page text.
  ExpectFail(Call("GET", "sysDictionary/getSysDictionaryList"), "Page值不能为空");
  ExpectFail(Call("GET", "sysDictionary/getSysDictionaryList", "pageSize=10"), "Page值不能为空");
  ExpectFail(Call("GET", "sysDictionary/getSysDictionaryList", "page=1"), "PageSize值不能为空");
  ExpectFail(Call("GET", "sysDictionary/getSysDictionaryList", "page=x&pageSize=1"),
             Call("GET", "sysDictionary/getSysDictionaryList", "page=x&pageSize=1")["msg"]);
  // keyword=zz does not exclude the one dictionary: the total stays 1.
  auto list = Call("GET", "sysDictionary/getSysDictionaryList", "page=1&pageSize=10&keyword=zz&type=t");
  ExpectOk(list, "获取成功");
  const auto& data = list["data"];
  EXPECT_EQ(data["total"], 1);
  EXPECT_EQ(data["page"], 1);
  EXPECT_EQ(data["pageSize"], 10);
  ASSERT_EQ(data["list"].size(), 1u);
  // The dictionary was created with an entry, yet the list returns its entries as null.
  EXPECT_TRUE(data["list"][0]["sysDictionaryDetails"].is_null());
  // GET list routes are not recorded.
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(Routes, EntryRoutes) {
  ExpectOk(Call("POST", "sysDictionaryDetail/createSysDictionaryDetail", "",
                R"({"label":"a","value":5,"status":true,"sort":1,"sysDictionaryID":3})"),
           "创建成功");
  ExpectFail(Call("GET", "sysDictionaryDetail/findSysDictionaryDetail"), "ID值不能为空");
  // A missing ID and ID=0 get the same refusal.
  ExpectFail(Call("GET", "sysDictionaryDetail/findSysDictionaryDetail", "ID=0"), "ID值不能为空");
  ExpectFail(Call("GET", "sysDictionaryDetail/findSysDictionaryDetail", "ID=42"), "查询失败");
  EXPECT_TRUE(Logged("查询失败!").has_value());
  // ID 1 is the entry created at the start of this test.
  auto f = Call("GET", "sysDictionaryDetail/findSysDictionaryDetail", "ID=1");
  ExpectOk(f, "查询成功");
  EXPECT_EQ(f["data"]["reSysDictionaryDetail"]["value"], 5);

  ExpectOk(Call("PUT", "sysDictionaryDetail/updateSysDictionaryDetail", "",
                R"({"ID":1,"label":"b","value":6,"status":true,"sort":1,"sysDictionaryID":3})"),
           "更新成功");
  auto list = Call("GET", "sysDictionaryDetail/getSysDictionaryDetailList", "sysDictionaryID=3&page=1&pageSize=5");
  ExpectOk(list, "获取成功");
  EXPECT_EQ(list["data"]["total"], 1);
  EXPECT_EQ(list["data"]["list"][0]["label"], "b");
  // No Verify on this list: without paging the rows are left out, the total is not.
  auto bare = Call("GET", "sysDictionaryDetail/getSysDictionaryDetailList");
  ExpectOk(bare, "获取成功");
  EXPECT_EQ(bare["data"]["total"], 1);
  EXPECT_EQ(bare["data"]["list"].size(), 0u);

  // An empty body passes to the service and fails there, so the failure is logged rather than
  // refused by verification.
  ExpectFail(Call("DELETE", "sysDictionaryDetail/deleteSysDictionaryDetail", "", "{}"), "删除失败");
  EXPECT_TRUE(Logged("删除失败!").has_value());
  ExpectOk(Call("DELETE", "sysDictionaryDetail/deleteSysDictionaryDetail", "", R"({"ID":1})"), "删除成功");
  ExpectFail(Call("GET", "sysDictionaryDetail/findSysDictionaryDetail", "ID=1"), "查询失败");

  auto paths = RecordedPaths();
  // Four writes were recorded: one create, one update and two deletes; the finds and lists were
  // not.
  EXPECT_EQ(paths.size(), 4u);
  for (const auto& p : paths) EXPECT_EQ(p.find("List"), std::string::npos) << p;
}

TEST_F(Routes, OperationRecordRoutesAreNotRecordedThemselves) {
  model::system::SysUser u;
  u.Username = "alice";
  // A user row, so the list can show the name of the user the record points to.
  ASSERT_TRUE(db_.Create(u).ok());
  ExpectOk(Call("POST", "sysOperationRecord/createSysOperationRecord", "",
                R"({"method":"POST","path":"/api/user/changePassword","status":200,"user_id":)" +
                    std::to_string(u.Model.ID) + R"(,"body":"{\"password\":\"old\",\"newPassword\":\"new\"}"})"),
           "创建成功");
  ExpectOk(Call("POST", "sysOperationRecord/createSysOperationRecord", "", R"({"method":"GET","path":"/x"})"),
           "创建成功");
  // ID 1 is already taken by the first record, so this create fails.
  ExpectFail(Call("POST", "sysOperationRecord/createSysOperationRecord", "", R"({"ID":1})"), "创建失败");

  auto list = Call("GET", "sysOperationRecord/getSysOperationRecordList", "page=1&pageSize=10&method=POST");
  ExpectOk(list, "获取成功");
  // method=POST keeps only one of the two records.
  ASSERT_EQ(list["data"]["list"].size(), 1u);
  const auto& row = list["data"]["list"][0];
  EXPECT_EQ(row["user"]["userName"], "alice");
  // The stored body has both password values replaced by six asterisks.
  EXPECT_EQ(row["body"], R"({"password":"******","newPassword":"******"})");
  auto all = Call("GET", "sysOperationRecord/getSysOperationRecordList");
  EXPECT_EQ(all["data"]["total"], 2);
  EXPECT_EQ(all["data"]["list"].size(), 0u);

  ExpectFail(Call("GET", "sysOperationRecord/findSysOperationRecord"), "ID值不能为空");
  auto f = Call("GET", "sysOperationRecord/findSysOperationRecord", "ID=1");
  ExpectOk(f, "查询成功");
  // Unlike the list, the find reply carries the user as an object with an empty userName.
  EXPECT_TRUE(f["data"]["reSysOperationRecord"]["user"].is_object());
  EXPECT_EQ(f["data"]["reSysOperationRecord"]["user"]["userName"], "");
  ExpectFail(Call("GET", "sysOperationRecord/findSysOperationRecord", "ID=77"), "查询失败");

  ExpectOk(Call("DELETE", "sysOperationRecord/deleteSysOperationRecordByIds", "", "{}"), "批量删除成功");
  // An empty ids list succeeds, and so does a list naming an ID that does not exist, 99.
  ExpectOk(Call("DELETE", "sysOperationRecord/deleteSysOperationRecordByIds", "", R"({"ids":[1,99]})"),
           "批量删除成功");
  ExpectFail(Call("DELETE", "sysOperationRecord/deleteSysOperationRecordByIds", "", R"({"ids":"1"})"),
             Call("DELETE", "sysOperationRecord/deleteSysOperationRecordByIds", "", R"({"ids":"1"})")["msg"]);
  ExpectFail(Call("DELETE", "sysOperationRecord/deleteSysOperationRecord", "", "{}"), "删除失败");
  ExpectOk(Call("DELETE", "sysOperationRecord/deleteSysOperationRecord", "", R"({"id":2})"), "删除成功");
  // Record 1 went with the ids delete and record 2 with the single delete, leaving 0.
  EXPECT_EQ(*db_.Model<SysOperationRecord>().Count(), 0);
  EXPECT_TRUE(Recorded().empty());
}

class SystemRoutes : public Routes {
 protected:
  // Writes a config file with secrets, loads and decodes it, makes its ViperFile the global one
  // and publishes the decoded config under the writer lock; TearDown removes both so later tests
  // do not see them.
  void SetUp() override {
    Routes::SetUp();
    path_ = dir_ + "/config.yaml";
    std::ofstream(path_) << "jwt:\n  signing-key: sign-secret\nsystem:\n  addr: 8888\n"
                            "mysql:\n  password: my-pass\nqiniu:\n  access-key: qak\n  secret-key: qsk\n";
    vp_ = std::make_shared<core::ViperFile>(path_);
    ASSERT_TRUE(vp_->ReadInConfig().ok());
    config::Server cfg;
    ASSERT_TRUE(core::DecodeConfig(vp_->Settings(), cfg).ok());
    global::SetVP(vp_);
    auto lock = global::LockConfigWriter();
    global::PublishConfig(std::make_shared<const config::Server>(cfg));
  }
  void TearDown() override {
    global::SetVP(nullptr);
    {
      auto lock = global::LockConfigWriter();
      global::PublishConfig(std::make_shared<const config::Server>());
    }
    Routes::TearDown();
  }
  std::string path_;
  std::shared_ptr<core::ViperFile> vp_;
};

TEST_F(SystemRoutes, ConfigurationReadMasksAndWriteKeepsMaskedSecrets) {
  auto got = Call("POST", "system/getSystemConfig");
  ExpectOk(got, "获取成功");
  auto cfg = got["data"]["config"];
  EXPECT_EQ(cfg["jwt"]["signing-key"], "******");
  EXPECT_EQ(cfg["mysql"]["password"], "******");
  EXPECT_EQ(cfg["qiniu"]["secret-key"], "******");
  EXPECT_EQ(cfg["qiniu"]["access-key"], "qak");
  // The redis password is absent from the file and comes back as an empty string, not a mask.
  EXPECT_EQ(cfg["redis"]["password"], "");
  EXPECT_EQ(cfg["system"]["addr"], 8888);
  EXPECT_TRUE(cfg["db-list"].is_array());
  EXPECT_EQ(got.dump().find("sign-secret"), std::string::npos);

  cfg["system"]["addr"] = 9090;
  json body = {{"config", cfg}};
  // The masked values are sent back unchanged, yet the file keeps the real secrets, gains the new
  // addr and never holds the mask.
  ExpectOk(Call("POST", "system/setSystemConfig", "", body.dump()), "设置成功");
  std::ifstream in(path_);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string file = ss.str();
  EXPECT_NE(file.find("sign-secret"), std::string::npos);
  EXPECT_NE(file.find("my-pass"), std::string::npos);
  EXPECT_NE(file.find("9090"), std::string::npos);
  EXPECT_EQ(file.find("******"), std::string::npos);

  ExpectFail(Call("POST", "system/setSystemConfig", "", "{\"config\":"),
             Call("POST", "system/setSystemConfig", "", "{\"config\":")["msg"]);
  global::SetVP(nullptr);
  // With no global ViperFile the write fails at the service, and the failure is logged.
  ExpectFail(Call("POST", "system/setSystemConfig", "", body.dump()), "设置失败");
  EXPECT_TRUE(Logged("设置失败!").has_value());

  // Every route of the group is recorded, with the secrets of the bodies masked.
  auto paths = RecordedPaths();
  // Five calls were recorded: one get, one successful set, two malformed sets at 656, and one set
  // made without the ViperFile.
  EXPECT_EQ(paths.size(), 5u);
  for (const auto& r : Recorded()) {
    EXPECT_EQ(r.Resp.find("sign-secret"), std::string::npos);
    EXPECT_EQ(r.Body.find("qsk"), std::string::npos);
  }
}

TEST_F(SystemRoutes, ServerInfoShape) {
  auto j = Call("POST", "system/getServerInfo");
  ExpectOk(j, "获取成功");
  const auto& s = j["data"]["server"];
  // Members in their fixed order, as written.
  auto ordered = nlohmann::ordered_json::parse(last_body_)["data"]["server"];
  std::vector<std::string> keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "cpu", "ram", "disk"}));
  EXPECT_EQ(s["os"]["platform"], "linux");
  EXPECT_GE(s["os"]["numCpu"].get<int>(), 1);
  EXPECT_EQ(s["os"].size(), 5u);
  // One cpus entry for each CPU that is online.
  EXPECT_EQ(s["cpu"]["cpus"].size(), static_cast<size_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_TRUE(s["cpu"]["cores"].is_number_integer());
  for (const char* k : {"usedMb", "totalMb", "usedPercent"}) EXPECT_TRUE(s["ram"][k].is_number_integer()) << k;
  for (const char* k : {"usedMb", "usedGb", "totalMb", "totalGb", "usedPercent"})
    EXPECT_TRUE(s["disk"][k].is_number_integer()) << k;
  // The only call in this test, the POST to getServerInfo, is recorded.
  EXPECT_EQ(RecordedPaths(), (std::vector<std::string>{"/api/system/getServerInfo"}));
}

TEST_F(SystemRoutes, ReloadRunsKillOnItselfAndReportsItsFailure) {
  // A fake "kill" first on PATH: the test process gets no hang-up.
  std::string bin = dir_ + "/bin";
  std::filesystem::create_directories(bin);
  std::string args = dir_ + "/args";
  {
    std::ofstream k(bin + "/kill");
    // The fake kill writes its arguments to a file and exits 3 whenever a file named fail exists
    // in the directory.
    k << "#!/bin/sh\necho \"$@\" > '" << args << "'\n[ -f '" << dir_ << "/fail' ] && exit 3\nexit 0\n";
  }
  ::chmod((bin + "/kill").c_str(), 0755);
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);

  ExpectOk(Call("POST", "system/reloadSystem"), "重启系统成功");
  std::ifstream in(args);
  std::string line;
  std::getline(in, line);
  // Reload runs kill with signal 1, the hang-up, against this process's own pid.
  EXPECT_EQ(line, "-1 " + std::to_string(::getpid()));

  std::ofstream(dir_ + "/fail") << "";
  ExpectFail(Call("POST", "system/reloadSystem"), "重启系统失败");
  // The fake kill's exit code 3 reaches the log as "exit status 3".
  EXPECT_EQ(Logged("重启系统失败!"), std::optional<std::string>("exit status 3"));

  ::setenv("PATH", (dir_ + "/nowhere").c_str(), 1);
  // With no kill anywhere on PATH, the reload fails as well.
  ExpectFail(Call("POST", "system/reloadSystem"), "重启系统失败");
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace kvz
