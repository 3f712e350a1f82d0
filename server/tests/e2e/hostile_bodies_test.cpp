// Requests that once ended the process, sent by an administrator to the
// built server: a body nested beyond any stack on a recorded route, and
// page numbers at the edge of their type. The process keeps answering, and
// the operation record of a deep body holds no secret.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "config/jwt.h"
#include "tests/e2e/fresh_install.h"
#include "tests/kit/kit.h"
#include "utils/jwt.h"

using namespace kvz;
using namespace kvz::testkit;
using nlohmann::json;

namespace {

std::string Config(int port) { return e2e::FreshConfig(port, {.signing_key = "hostile-bodies"}); }

using e2e::Body;

std::string SigningKey(const TempDir& dir) {
  std::string text = dir.Read("config.yaml");
  auto at = text.find("signing-key:");
  std::string key = text.substr(at + 12, text.find('\n', at) - at - 12);
  while (!key.empty() && (key.front() == ' ' || key.front() == '"')) key.erase(0, 1);
  while (!key.empty() && (key.back() == ' ' || key.back() == '"')) key.pop_back();
  return key;
}

std::string AdminToken(const TempDir& dir) {
  std::string key = SigningKey(dir);
  config::JWT j;
  j.SigningKey = key;
  j.ExpiresTime = "7d";
  j.BufferTime = "1d";
  j.Issuer = "KVZ";
  request::BaseClaims base;
  base.ID = 1;
  base.Username = "admin";
  base.AuthorityId = 888;
  return *utils::JWT(key).CreateToken(utils::JWT::CreateClaims(base, j, std::chrono::system_clock::now()));
}

}  // namespace

TEST(HostileBodies, NoRequestEndsTheProcess) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
  json r = Body(Post(port, "/init/initdb", R"({"dbType":"sqlite","dbPath":"./","dbName":"console"})",
                     {{"Content-Type", "application/json"}}));
  ASSERT_EQ(r["code"], 0) << r.dump() << srv.Output();
  const std::vector<std::pair<std::string, std::string>> auth = {{"x-token", AdminToken(dir)},
                                                                  {"Content-Type", "application/json"}};

  // 200 KB of nesting on a recorded route, with and without a secret in it.
  const size_t n = 100000;
  for (const std::string& body : {std::string(n, '[') + std::string(n, ']'),
                                  std::string(n, '[') + R"({"password":"hunter2"})" + std::string(n, ']')}) {
    auto reply = Post(port, "/api/createApi", body, auth);
    ASSERT_TRUE(reply.has_value()) << srv.Output();
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(Body(reply)["code"], 0) << reply->body;
    auto health = Get(port, "/health");
    ASSERT_TRUE(health.has_value()) << srv.Output();
    EXPECT_EQ(health->status, 200);
  }
  // The deep secret was recorded masked whole.
  r = Body(Get(port, "/sysOperationRecord/getSysOperationRecordList?page=1&pageSize=10&path=/api/createApi", auth));
  ASSERT_EQ(r["code"], 0) << r.dump();
  bool masked = false;
  for (const auto& rec : r["data"]["list"]) {
    std::string body = rec["body"].get<std::string>();
    EXPECT_EQ(body.find("hunter2"), std::string::npos);
    masked = masked || body == "******";
  }
  EXPECT_TRUE(masked) << r.dump().substr(0, 2000);

  // Page numbers at the edges of their type: the first page, or nothing.
  const long long lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  for (auto [page, size] : {std::pair{lo, 10LL}, std::pair{hi, hi}, std::pair{lo, lo}}) {
    const std::string p = std::to_string(page), z = std::to_string(size);
    for (const char* route : {"/autoCode/getSysHistory", "/api/getApiList", "/user/getUserList",
                                     "/authority/getAuthorityList"}) {
      auto reply = Post(port, route, "{\"page\":" + p + ",\"pageSize\":" + z + "}", auth);
      ASSERT_TRUE(reply.has_value()) << route << " " << p << " " << z << srv.Output();
      EXPECT_EQ(reply->status, 200) << route << " " << p << " " << z;
    }
    for (const std::string route : {"/sysDictionary/getSysDictionaryList", "/sysOperationRecord/getSysOperationRecordList"}) {
      auto reply = Get(port, route + "?page=" + p + "&pageSize=" + z, auth);
      ASSERT_TRUE(reply.has_value()) << route << " " << p << " " << z << srv.Output();
      EXPECT_EQ(reply->status, 200) << route << " " << p << " " << z;
    }
  }
  // The first page of the generation history for the smallest page number.
  r = Body(Post(port, "/autoCode/getSysHistory", "{\"page\":" + std::to_string(lo) + ",\"pageSize\":10}", auth));
  EXPECT_EQ(r["code"], 0) << r.dump();
  auto health = Get(port, "/health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->status, 200);
  EXPECT_TRUE(srv.Running());
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);
}
