// Middlewares 5, 6 and 9 on small test groups.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/http/engine.h"
#include "global/db.h"
#include "global/redis.h"
#include "middleware/email.h"
#include "middleware/limit_ip.h"
#include "middleware/operation.h"
#include "service/system/sys_operation_record.h"
#include "utils/orm/connect.h"

using namespace kvz;
using kvz::model::system::SysOperationRecord;

namespace {

// Like the logger test's builder, but the caller chooses the headers and there is no default
// User-Agent, so Agent stays empty unless a test sets one.
http::Request Req(std::string method, std::string path, std::string query = {}, std::string body = {},
                  std::vector<http::HeaderField> headers = {}) {
  http::Request r;
  r.method = std::move(method);
  r.path = path;
  r.raw_query = query;
  r.target = query.empty() ? path : path + "?" + query;
  r.body = std::move(body);
  r.remote_ip = "10.0.0.7";
  r.headers = std::move(headers);
  return r;
}

// Gives an empty string both when the variable is unset and when it is set to nothing; NEED_SERVER
// treats the two alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Servers are required in CI; locally a missing one skips the test.
#define NEED_SERVER(var)                                                             \
  do {                                                                               \
    if (Env(var).empty()) {                                                          \
      if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << var << " is not set";        \
      GTEST_SKIP() << var << " not set: start scripts/test-servers.sh";             \
    }                                                                                \
  } while (0)

}  // namespace

TEST(OperationRecord, GetQueryBecomesSortedJsonBody) {
  struct Case { const char* query; const char* body; };
  Case cases[] = {
      {"name=a%20b&x=1&flag&y=1=2", R"({"name":"a b","x":"1"})"},
      {"", "{}"},
      {"b=2&a=1&a=3", R"({"a":"3","b":"2"})"},
      {"a=%zz", "{}"},
      {"q=%3Cscript%3E", R"({"q":"\u003cscript\u003e"})"},
  };
  for (auto& c : cases) EXPECT_EQ(middleware::QueryAsJsonBody(c.query), c.body) << c.query;
}

TEST(OperationRecord, RecordsMaskedBodiesCutsUploadsAndDownloads) {
  std::vector<SysOperationRecord> stored;
  http::Engine e;
  // The store collects records in memory, so each request's record can be checked without a
  // database.
  auto* g = e.Group("/api", {middleware::OperationRecord([&](SysOperationRecord r) {
    stored.push_back(std::move(r));
    return Status{};
  })});
  g->POST("/pw", [](http::Context& c) {
    c.AddError("bad thing");
    c.JSONText(200, R"({"code":0,"data":{"token":"t","secret":"s"}})");
  });
  // 10 KiB, well past the 1024-byte cut, so any cutting shows in the sizes.
  std::string big(10 * 1024, 'z');
  g->POST("/upload", [](http::Context& c) { c.JSONText(200, "{}"); });
  g->GET("/download", [&](http::Context& c) {
    c.Header("Content-Disposition", "attachment; filename=a.bin");
    c.Data(200, "application/json", big);
  });
  g->GET("/json", [&](http::Context& c) { c.JSONText(200, "\"" + big + "\""); });

  http::Context c1(Req("POST", "/api/pw", "", R"({"username":"a","password":"p","newPassword":"q"})",
                       {{"x-user-id", "7"}, {"User-Agent", "ua"}}));
  e.ServeHTTP(c1);
  ASSERT_EQ(stored.size(), 1u);
  const auto& r = stored[0];
  EXPECT_EQ(r.Ip, "10.0.0.7");
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/api/pw");
  EXPECT_EQ(r.Agent, "ua");
  EXPECT_EQ(r.UserID, 7);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.ErrorMessage, "Error #01: bad thing\n");
  // Both password fields are masked while username stays. In the reply, secret is masked but token
  // is not.
  EXPECT_EQ(r.Body, R"({"username":"a","password":"******","newPassword":"******"})");
  EXPECT_EQ(r.Resp, R"({"code":0,"data":{"token":"t","secret":"******"}})");
  // The handler still saw the body as sent.
  EXPECT_NE(c1.Body().find("\"p\""), std::string::npos);

  http::Context c2(Req("POST", "/api/upload", "", std::string(5000, 'u'),
                       {{"Content-Type", "multipart/form-data; boundary=x"}}));
  e.ServeHTTP(c2);
  // The same large body without the multipart header: it is not cut, and no user is credited
  // because "oops" is no number.
  http::Context c2b(Req("POST", "/api/upload", "", std::string(5000, 'u'), {{"x-user-id", "oops"}}));
  e.ServeHTTP(c2b);
  http::Context c3(Req("GET", "/api/download"));
  e.ServeHTTP(c3);
  http::Context c4(Req("GET", "/api/json", "a=1"));
  e.ServeHTTP(c4);
  ASSERT_EQ(stored.size(), 5u);
  // stored[1] is the multipart upload: its 5000-byte body does not start with "--", so it goes
  // through masking and is then cut to 1024.
  EXPECT_EQ(stored[1].Body.size(), 1024u);
  EXPECT_EQ(stored[2].Body.size(), 5000u);
  EXPECT_EQ(stored[2].UserID, 0);
  // The download is cut even though its Content-Type is JSON, because Content-Disposition says
  // attachment; a GET with no query records {}.
  EXPECT_EQ(stored[3].Resp.size(), 1024u);
  EXPECT_EQ(stored[3].Body, "{}");
  // The JSON reply is no download, so it keeps all 10240 characters plus its two quotes.
  EXPECT_EQ(stored[4].Resp.size(), big.size() + 2);
  EXPECT_EQ(stored[4].Body, R"({"a":"1"})");
}

TEST(OperationRecord, StoresTheRowThroughTheMainDatabase) {
  // The process id keeps parallel runs from sharing one database file.
  auto dir = std::filesystem::temp_directory_path() / ("kvz-oprec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir / "t.db").string(), {});
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_TRUE(db->AutoMigrate<SysOperationRecord>().ok());
  // With no store given, the middleware writes through the operation-record service; the test then
  // reads the row back from this global database.
  global::SetDB(*db);
  http::Engine e;
  e.Group("", {middleware::OperationRecord()})->POST("/x", [](http::Context& c) { c.JSONText(200, "{}"); });
  http::Context c(Req("POST", "/x", "", R"({"sk":"key-value"})"));
  e.ServeHTTP(c);
  std::vector<SysOperationRecord> rows;
  ASSERT_TRUE(db->Model<SysOperationRecord>().Find(rows).ok());
  ASSERT_EQ(rows.size(), 1u);
  // The key sk is masked too, so masking reaches beyond password-like names.
  EXPECT_EQ(rows[0].Body, R"({"sk":"******"})");
  EXPECT_EQ(rows[0].Path, "/x");
  EXPECT_GT(rows[0].Latency.count(), 0);
  // Clears the global database so later tests do not write into the file removed next.
  global::SetDB({});
  std::filesystem::remove_all(dir);
}

TEST(ErrorMail, MailsOnlyRequestsThatDidNotEndWith200) {
  std::vector<std::pair<std::string, std::string>> mails;
  http::Engine e;
  auto* g = e.Group("", {middleware::ErrorToEmail([&](const std::string& s, const std::string& b) {
    mails.emplace_back(s, b);
    return Status{};
  })});
  g->POST("/x", [](http::Context& c) {
    c.AddError("it broke");
    c.JSONText(500, "{}");
  });
  // A 200 status with an error code in the body is not mailed; only the HTTP status decides.
  g->POST("/ok", [](http::Context& c) { c.JSONText(200, R"({"code":7})"); });
  http::Context c1(Req("POST", "/x", "", R"({"password":"p"})"));
  e.ServeHTTP(c1);
  http::Context c2(Req("POST", "/ok", "", "{}"));
  e.ServeHTTP(c2);
  ASSERT_EQ(mails.size(), 1u);
  // Neither a token nor x-user-id: the subject begins with the address.
  EXPECT_EQ(mails[0].first, "10.0.0.7调用了/x报错了");
  const std::string& body = mails[0].second;
  // The body starts with the masked request, the method and the error text, then the elapsed time.
  // That time varies, so only the prefix is compared.
  EXPECT_EQ(body.rfind("接收到的请求为{\"password\":\"******\"}\n请求方式为POST\n报错信息如下Error #01: it broke\n\n耗时", 0), 0u)
      << body;
  EXPECT_EQ(body.back(), '\n');
}

TEST(RateLimit, WithoutRedisEverythingPasses) {
  global::SetRedis(nullptr);
  // With no client, every call is admitted, even with a limit of 1.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(middleware::SetLimitWithTime("KVZ_Limitx", 1, std::chrono::seconds(60)).ok());
}

TEST(RateLimit, FixedWindowInRedis) {
  NEED_SERVER("KVZ_TEST_REDIS_ADDR");
  std::string addr = Env("KVZ_TEST_REDIS_ADDR");
  auto redis = std::make_shared<global::RedisClient>(addr, "", 0);
  global::SetRedis(redis);
  // Each process gets its own address, so concurrent test runs use different keys; the DEL below
  // clears counts left by an earlier run.
  std::string ip = "10.9.9." + std::to_string(::getpid() % 250);
  std::string key = "KVZ_Limit" + ip;
  (void)redis->Do({"DEL", key});

  middleware::LimitConfig l;
  l.GenerationKey = middleware::DefaultGenerationKey;
  l.CheckOrMark = middleware::DefaultCheckOrMark;
  l.Expire = 60;
  l.Limit = 3;
  http::Engine e;
  e.Group("", {l.LimitWithTime()})->GET("/x", [](http::Context& c) { c.JSONText(200, "{}"); });
  std::string last;
  for (int i = 0; i < 4; ++i) {
    auto r = Req("GET", "/x");
    r.remote_ip = ip;
    http::Context c(r);
    e.ServeHTTP(c);
    last = c.ResponseBody();
    // The fourth request is over the limit of 3 and is refused, so only the first three are
    // checked for the handler's reply.
    if (i < 3) {
      EXPECT_EQ(last, "{}") << i;
    }
  }
  auto j = nlohmann::json::parse(last);
  EXPECT_EQ(j.size(), 2u);  // code and msg, no data
  EXPECT_EQ(j["code"], 7);
  std::string msg = j["msg"];
  EXPECT_EQ(msg.rfind("请求太过频繁, 请 ", 0), 0u) << msg;
  // Checks that the refusal names a wait ending in s before its fixed suffix.
  EXPECT_NE(msg.find("s 秒后尝试"), std::string::npos) << msg;
  auto ttl = redis->Do({"PTTL", key});
  ASSERT_TRUE(ttl.ok());
  // The window was set by the first request and is still running: above 0 and at most 60000 ms.
  EXPECT_GT(ttl->integer, 0);
  EXPECT_LE(ttl->integer, 60000);

  // Fifty requests at once with a limit of ten: exactly ten pass.
  std::string key2 = key + "-par";
  (void)redis->Do({"DEL", key2});
  std::atomic<int> passed{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 50; ++i)
    ts.emplace_back([&] {
      if (middleware::SetLimitWithTime(key2, 10, std::chrono::seconds(60)).ok()) ++passed;
    });
  for (auto& t : ts) t.join();
  // Exactly ten pass, because the increment and the expiry run as one script on the server.
  EXPECT_EQ(passed.load(), 10);
  (void)redis->Do({"DEL", key});
  (void)redis->Do({"DEL", key2});
  // Clears the global client so other tests see no Redis.
  global::SetRedis(nullptr);
}
