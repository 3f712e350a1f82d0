// Database status, cross-origin headers and the HTTPS redirect on a small
// test-only route group.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/http/engine.h"
#include "global/config.h"
#include "middleware/cors.h"
#include "middleware/db_status.h"
#include "middleware/load_tls.h"

namespace kvz::middleware {
namespace {

// Routes every path under /t for GET, POST and OPTIONS through only the middleware under test to a
// handler that counts its calls. A count of zero after a test shows the middleware stopped every
// request.
struct Group {
  http::Engine engine;
  int handled = 0;
  explicit Group(http::HandlerFunc mw) {
    http::RouterGroup* g = engine.Group("/t", {std::move(mw)});
    auto h = [this](http::Context& c) {
      ++handled;
      c.String(200, "handler");
    };
    g->GET("/*any", h);
    g->POST("/*any", h);
    g->OPTIONS("/*any", h);
  }
  // Fills the request by hand: path is the target before the first '?', raw_query is the text
  // after it. The request is then dispatched through the engine.
  http::Context& Do(http::Context& c, std::string method, std::string target,
                    std::vector<http::HeaderField> headers = {}) {
    c.Req().method = std::move(method);
    c.Req().target = target;
    auto q = target.find('?');
    c.Req().path = target.substr(0, q);
    if (q != std::string::npos) c.Req().raw_query = target.substr(q + 1);
    c.Req().headers = std::move(headers);
    engine.ServeHTTP(c);
    return c;
  }
};

TEST(DbStatus, AnswersWhileNoDatabase) {
  Group g(DbStatusCheck());
  // The test expects a sqlite section without a port to count as unconfigured while port "0"
  // counts as configured, and pgsql with an empty database name to count as unconfigured.
  struct { const char* type; const char* db; const char* path; const char* port; bool configured; } cases[] = {
      {"sqlite", "kvz", "./data", "", false},  // no port: not configured
      {"sqlite", "kvz", "./data", "0", true},
      {"mysql", "kvz", "127.0.0.1", "3306", true},
      {"pgsql", "", "127.0.0.1", "5432", false},
      {"", "kvz", "127.0.0.1", "3306", false},
      {"MySQL", "kvz", "127.0.0.1", "3306", false},  // exact names only
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.type) + "/" + k.db + "/" + k.port);
    // The configuration is reset to defaults in each case so no setting carries over. The same
    // values go into all three sections, so only DbType decides which one is checked.
    global::ChangeConfig([&](config::Server& s) {
      s = config::Server{};
      s.System.DbType = k.type;
      for (config::GeneralDB* d : {static_cast<config::GeneralDB*>(&s.Sqlite), static_cast<config::GeneralDB*>(&s.Mysql),
                                   static_cast<config::GeneralDB*>(&s.Pgsql)}) {
        d->Dbname = k.db;
        d->Path = k.path;
        d->Port = k.port;
      }
    });
    http::Context c;
    g.Do(c, "POST", "/t/x");
    auto body = nlohmann::json::parse(c.ResponseBody());
    // The refusal is still HTTP 200 with code 0, and the two cases differ only in data and msg.
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(body["code"], 0);
    if (k.configured) {
      EXPECT_EQ(body["data"], nlohmann::json::object());
      EXPECT_EQ(body["msg"], "数据库未连接");
    } else {
      EXPECT_EQ(body["data"], nlohmann::json({{"needInit", true}}));
      EXPECT_EQ(body["msg"], "数据库未初始化");
    }
  }
  EXPECT_EQ(g.handled, 0);
}

TEST(Cors, HeadersAndPreflight) {
  Group g(Cors());
  const std::pair<const char*, const char*> fixed[] = {
      {"Access-Control-Allow-Headers", "Content-Type,AccessToken,X-CSRF-Token, Authorization, Token,X-Token,X-User-Id"},
      {"Access-Control-Allow-Methods", "POST, GET, OPTIONS,DELETE,PUT"},
      {"Access-Control-Expose-Headers",
       "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Content-Type, New-Token, "
       "New-Expires-At"},
      {"Access-Control-Allow-Credentials", "true"},
  };
  http::Context pre;
  // A preflight carrying an Origin must get 204, an empty body, the echoed origin and every fixed
  // header.
  g.Do(pre, "OPTIONS", "/t/a", {{"Origin", "http://console.example"}});
  EXPECT_EQ(pre.StatusCode(), 204);
  EXPECT_TRUE(pre.ResponseBody().empty());
  EXPECT_EQ(pre.Resp().Header("Access-Control-Allow-Origin"), "http://console.example");
  for (auto [k, v] : fixed) EXPECT_EQ(pre.Resp().Header(k), v) << k;
  EXPECT_EQ(g.handled, 0);

  http::Context plain;
  // A POST without an Origin reaches the handler and gets exactly the four fixed Access-Control-
  // headers.
  g.Do(plain, "POST", "/t/a");
  EXPECT_EQ(plain.ResponseBody(), "handler");
  EXPECT_EQ(plain.Resp().Header("Access-Control-Allow-Origin"), "");
  size_t acs = 0;
  for (const auto& h : plain.Resp().headers)
    if (h.name.rfind("Access-Control-", 0) == 0) ++acs;
  EXPECT_EQ(acs, 4u);
}

// Expects a 301 to the request's Host with its port replaced by 443 and the target kept as sent,
// including escapes and the query. A missing Host, or one containing '/', '@' or a non-numeric
// port, gets 400 and no Location.
TEST(HttpsRedirect, ToTheRequestedHostOnPort443) {
  Group g(LoadTls());
  struct { const char* host; const char* target; int status; const char* location; } cases[] = {
      {"console.example:8888", "/t/x?a=1", 301, "https://console.example:443/t/x?a=1"},
      {"console.example", "/t/x", 301, "https://console.example:443/t/x"},
      {"10.0.0.5:80", "/t/a%20b?q=%2F", 301, "https://10.0.0.5:443/t/a%20b?q=%2F"},
      {"[::1]:8080", "/t/x", 301, "https://[::1]:443/t/x"},
      {"", "/t/x", 400, ""},
      {"evil.example/path", "/t/x", 400, ""},
      {"a@b", "/t/x", 400, ""},
      {"host:port", "/t/x", 400, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.host);
    http::Context c;
    std::vector<http::HeaderField> h;
    // An empty host in a case means that no Host header is sent at all.
    if (*k.host) h.push_back({"Host", k.host});
    g.Do(c, "GET", k.target, h);
    EXPECT_EQ(c.StatusCode(), k.status);
    EXPECT_EQ(c.Resp().Header("Location"), k.location);
  }
  EXPECT_EQ(g.handled, 0);
}

}  // namespace
}  // namespace kvz::middleware
