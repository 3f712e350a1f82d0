// The built server's upload routes over a raw socket: a body beyond the
// JSON limit is read only for a request that passed the token check and the
// access policy, so neither an anonymous client nor a role without the route
// can make the server hold an upload's worth of memory per connection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/jwt.h"
#include "core/http/tests/http_client.h"
#include "tests/kit/kit.h"
#include "utils/jwt.h"

using namespace kvz;
using namespace kvz::testkit;
using kvz::http::testing::RawConn;

namespace {

constexpr const char* kKey = "upload-test-key";

std::string Config(int port, const std::string& env = "develop") {
  // "develop" leaves the access policy out.
  return std::string("jwt:\n  signing-key: ") + kKey +
         "\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: KVZ\n"
         "zap:\n  level: info\n  director: log\n"
         "local:\n  path: uploads/file\n  store-path: uploads/file\n"
         "system:\n  env: " + env + "\n  oss-type: local\n  addr: " + std::to_string(port) +
         "\n  db-type: sqlite\n  router-prefix: \"\"\n"
         "sqlite:\n  path: ./\n  db-name: console\n  port: \"0\"\n  max-idle-conns: 2\n  max-open-conns: 10\n";
}

std::string Token(const std::string& key, std::chrono::seconds life = std::chrono::hours(24 * 7),
                  uint64_t authority = 888) {
  config::JWT j;
  j.SigningKey = key;
  j.ExpiresTime = "7d";
  j.BufferTime = "1d";
  j.Issuer = "KVZ";
  request::BaseClaims base;
  base.ID = 1;
  base.Username = "admin";
  base.AuthorityId = authority;
  auto now = std::chrono::system_clock::now();
  auto claims = utils::JWT::CreateClaims(base, j, now);
  claims.Registered.ExpiresAt = utils::UnixSecondsAfter(now, life);
  claims.Registered.NotBefore = utils::UnixSecondsAfter(now, -std::chrono::hours(1));
  return *utils::JWT(key).CreateToken(claims);
}

constexpr const char* kBoundary = "kvzboundary";

std::string Head(const std::string& target, const std::string& token, uint64_t length) {
  std::string h = "POST " + target + " HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=" +
                  kBoundary + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (!token.empty()) h += "x-token: " + token + "\r\n";
  return h + "\r\n";
}

std::string Multipart(const std::string& content) {
  return std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
}

// The user the tokens above name (id 1), holding the roles they claim: the
// token check follows the token's user as it is now. The server has made
// its tables by the time it answers /health; its user facts are read at
// the first token check.
void PutTokenUser(const TempDir& dir) {
  auto r = RunProgram({"sqlite3", dir.Join("console.db"),
                       "INSERT OR IGNORE INTO sys_users (id, uuid, username, password, authority_id, enable) "
                       "VALUES (1, '', 'admin', '', 888, 1);"
                       "DELETE FROM sys_user_authority WHERE sys_user_id = 1;"
                       "INSERT INTO sys_user_authority (sys_user_id, sys_authority_authority_id) VALUES (1, 888), (1, 9528);"},
                      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

TEST(UploadsEndToEnd, ALargeBodyIsReadOnlyBehindAPassingToken) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PutTokenUser(dir);

  struct Case { const char* name; std::string token; const char* msg; };
  const Case cases[] = {
      {"anonymous", "", "未登录或非法访问"},
      {"not a token", "abc", "That's not even a token"},
      {"other key", Token("some-other-key"), "Couldn't handle this token:"},
      {"expired", Token(kKey, -std::chrono::seconds(10)), "授权已过期"},
  };
  const uint64_t huge = 60ull << 20;  // under the upload limit, far over the JSON limit
  for (const char* route : {"/fileUploadAndDownload/upload", "/fileUploadAndDownload/breakpointContinue",
                            "/autoCode/installPlugin"}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(route) + " " + k.name);
      // What the token check answers today through the whole chain, for a
      // body within the JSON limit.
      RawConn small(port);
      std::string body = Multipart("x");
      ASSERT_TRUE(small.Send(Head(route, k.token, body.size()) + body));
      auto expected = small.Read();
      ASSERT_TRUE(expected);
      auto j = nlohmann::json::parse(expected->body);
      EXPECT_EQ(j["code"], 7);
      EXPECT_EQ(j["data"], nlohmann::json::parse(R"({"reload":true})"));
      EXPECT_EQ(j["msg"], k.msg);

      // Only the header of a 60 MiB upload: the same reply comes back at
      // once, and the connection is closed.
      RawConn c(port);
      ASSERT_TRUE(c.Send(Head(route, k.token, huge)));
      auto r = c.Read(5000);
      ASSERT_TRUE(r) << "no answer before the body";
      EXPECT_EQ(r->status, expected->status);
      EXPECT_EQ(r->body, expected->body);
      EXPECT_NE(r->head.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
      EXPECT_TRUE(r->close);
      EXPECT_TRUE(c.WaitClosed(5000));
    }
  }

  // A valid token's upload beyond the JSON limit is read and stored.
  std::string content(2u << 20, 'z');
  std::string body = Multipart(content);
  RawConn ok(port);
  ASSERT_TRUE(ok.Send(Head("/fileUploadAndDownload/upload?noSave=1", Token(kKey), body.size()) + body));
  auto r = ok.Read(30000);
  ASSERT_TRUE(r);
  auto j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["code"], 0) << r->body;
  EXPECT_EQ(j["msg"], "上传成功");
  EXPECT_FALSE(r->close);
  // The server is still whole.
  auto health = Get(port, "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// A role without a rule for the route: the access policy's refusal, before
// the body.
TEST(UploadsEndToEnd, ARoleWithoutTheRouteIsRefusedBeforeTheBody) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port, "public"));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PutTokenUser(dir);
  const std::string stranger = Token(kKey, std::chrono::hours(24 * 7), 9528);
  for (const char* route : {"/fileUploadAndDownload/upload", "/autoCode/installPlugin"}) {
    SCOPED_TRACE(route);
    RawConn small(port);
    std::string body = Multipart("x");
    ASSERT_TRUE(small.Send(Head(route, stranger, body.size()) + body));
    auto expected = small.Read();
    ASSERT_TRUE(expected);
    auto j = nlohmann::json::parse(expected->body);
    EXPECT_EQ(j["code"], 7);
    EXPECT_EQ(j["msg"], "权限不足");

    RawConn c(port);
    ASSERT_TRUE(c.Send(Head(route, stranger, 60ull << 20)));
    auto r = c.Read(5000);
    ASSERT_TRUE(r) << "no answer before the body";
    EXPECT_EQ(r->status, expected->status);
    EXPECT_EQ(r->body, expected->body);
    EXPECT_TRUE(r->close);
    EXPECT_TRUE(c.WaitClosed(5000));
  }
}
