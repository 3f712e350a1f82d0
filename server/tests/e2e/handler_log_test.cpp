// The built server's log, as an operator reads it with zap.show-line on: a
// handler's failure line names the handler's own source file, not a helper
// of the route adapter; a set-up without dbType says in its log that the
// MySQL set-up ran.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>


#include "tests/kit/kit.h"

using namespace kvz::testkit;

namespace {

std::string Config(int port) {
  return "jwt:\n  signing-key: before-setup\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: KVZ\n"
         "zap:\n  level: info\n  director: log\n  show-line: true\n  log-in-console: true\n  format: console\n"
         "system:\n  env: public\n  addr: " + std::to_string(port) +
         "\n  db-type: sqlite\n  router-prefix: \"\"\n  inited: false\n  default-password: \"907358\"\n"
         "sqlite:\n  path: ./\n  db-name: \"\"\n";
}

// The output line that holds the text.
std::string LineWith(const std::string& out, const std::string& text) {
  auto at = out.find(text);
  if (at == std::string::npos) return "";
  auto begin = out.rfind('\n', at);
  auto end = out.find('\n', at);
  return out.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

TEST(HandlerLog, AFailureLineNamesTheHandlersFile) {
  TempDir dir;
  int port = FreePort();
  int dead = FreePort();  // no MySQL server listens there
  dir.Write("config.yaml", Config(port));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};

  // A refused request body: the handler's own check.
  auto r = Post(port, "/init/initdb", R"({"dbType":"sqlite"})", json);
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("参数校验不通过"), std::string::npos) << r->body;
  // No dbType: the MySQL set-up runs, and fails on the dead port.
  r = Post(port, "/init/initdb",
           R"({"host":"127.0.0.1","port":")" + std::to_string(dead) + R"(","userName":"u","dbName":"console"})", json);
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("自动创建数据库失败，请查看后台日志，检查后在进行初始化"), std::string::npos) << r->body;
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);

  const std::string out = srv.Output();
  const std::string checked = LineWith(out, "参数校验不通过!");
  const std::string failed = LineWith(out, "自动创建数据库失败!");
  ASSERT_FALSE(checked.empty()) << out;
  ASSERT_FALSE(failed.empty()) << out;
  for (const auto& line : {checked, failed}) {
    EXPECT_NE(line.find("api/v1/system/sys_initdb.cpp:"), std::string::npos) << line;
    EXPECT_EQ(line.find("core/typed/"), std::string::npos) << line;
  }
  EXPECT_NE(failed.find(R"(dbType \"\" is none of \"mysql\", \"pgsql\", \"sqlite\", so the MySQL set-up ran)"),
            std::string::npos)
      << failed;
}

}  // namespace
