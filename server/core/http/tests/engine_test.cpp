/*
 * Tests of the engine without sockets: each builds an Engine, fills a Context's request by hand,
 * runs it through ServeHTTP and checks the status, body and headers left in the same Context. They
 * cover route precedence and redirects, group prefixes and handler chains with Abort, exception
 * recovery, and query decoding. They also check which routes MayBlock sends to the worker pool,
 * and the path helpers CleanPath and SafeJoin.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/http/engine.h"

namespace kvz::http {
namespace {

// Only method, path and raw query are set, and ServeHTTP runs synchronously on this thread; the
// same Context is returned so its response can be read right after.
Context& Serve(const Engine& e, Context& c, std::string method, std::string path, std::string query = "") {
  c.Req().method = std::move(method);
  c.Req().path = std::move(path);
  c.Req().raw_query = std::move(query);
  e.ServeHTTP(c);
  return c;
}

TEST(Engine, MatchesStaticParamAndCatchAllInThatOrder) {
  Engine e;
  e.GET("/user/list", [](Context& c) { c.String(200, "list"); });
  e.GET("/user/:id", [](Context& c) { c.String(200, "id=" + c.Param("id")); });
  e.GET("/files/*any", [](Context& c) { c.String(200, "any=" + c.Param("any")); });
  struct Case { std::string path; int status; std::string body; };
  std::vector<Case> cases = {
      {"/user/list", 200, "list"},
      {"/user/42", 200, "id=42"},
      {"/files/a/b.txt", 200, "any=/a/b.txt"},
      {"/files/", 200, "any=/"},
      {"/nope", 404, "404 page not found"},
      {"/user/42/x", 404, "404 page not found"},
  };
  for (const auto& k : cases) {
    Context c;
    Serve(e, c, "GET", k.path);
    EXPECT_EQ(c.StatusCode(), k.status) << k.path;
    EXPECT_EQ(c.ResponseBody(), k.body) << k.path;
  }
  // A path registered only for GET answers 404 to POST.
  Context post;
  Serve(e, post, "POST", "/user/list");
  EXPECT_EQ(post.StatusCode(), 404);
}

TEST(Engine, RedirectsToTheRouteWithOrWithoutTrailingSlash) {
  Engine e;
  // The directory does not exist, yet the redirect still comes back, so it is decided from the
  // route table alone; the query string is carried over into Location.
  e.Static("/zh", "/nonexistent");
  Context c;
  Serve(e, c, "GET", "/zh", "a=1");
  EXPECT_EQ(c.StatusCode(), 301);
  EXPECT_EQ(c.Resp().Header("Location"), "/zh/?a=1");
}

TEST(Engine, GroupsJoinPrefixesAndRunChainsInOrderWithAbort) {
  Engine e;
  std::string trace;
  e.Use([&](Context& c) { trace += "log>"; c.Next(); trace += "<log"; });
  RouterGroup* api = e.Group("/api");
  RouterGroup* priv = api->Group("", {[&](Context& c) {
    trace += "auth ";
    if (c.GetHeader("x-token").empty()) {
      c.String(200, "denied");
      // Abort only stops later handlers; the rest of this handler still runs, and the logger still
      // finishes with "<log".
      c.Abort();
    }
    c.Set("claims", std::string("ok"));
  }});
  // Segments without slashes ("", "services", "list") are joined into "/api/services/list", as
  // FullPath shows.
  priv->Group("services")->POST("list", [&](Context& c) {
    trace += "handler ";
    c.String(200, *c.GetAs<std::string>("claims"));
  });
  Context c1;
  Serve(e, c1, "POST", "/api/services/list");
  EXPECT_EQ(c1.ResponseBody(), "denied");
  EXPECT_EQ(trace, "log>auth <log");
  trace.clear();
  Context c2;
  // The header is stored as "X-Token" but found by GetHeader("x-token"), so lookup ignores case.
  c2.Req().headers.push_back({"X-Token", "t"});
  Serve(e, c2, "POST", "/api/services/list");
  EXPECT_EQ(c2.ResponseBody(), "ok");
  EXPECT_EQ(trace, "log>auth handler <log");
  EXPECT_EQ(c2.FullPath(), "/api/services/list");
}

TEST(Engine, EmptyPrefixPutsRoutesAtTheRoot) {
  Engine e;
  e.Group("")->GET("/health", [](Context& c) { c.JSONText(200, "\"ok\""); });
  Context c;
  Serve(e, c, "GET", "/health");
  EXPECT_EQ(c.ResponseBody(), "\"ok\"");
  EXPECT_EQ(c.Resp().Header("Content-Type"), "application/json; charset=utf-8");
}

TEST(Engine, RecoveryTurnsAnExceptionInto500) {
  Engine e;
  e.Use(Recovery());
  e.GET("/throw", [](Context& c) {
    // The "half" body written before the throw is discarded: Recovery leaves a 500 with an empty
    // body.
    c.String(200, "half");
    throw std::runtime_error("boom");
  });
  Context c;
  Serve(e, c, "GET", "/throw");
  EXPECT_EQ(c.StatusCode(), 500);
  EXPECT_EQ(c.ResponseBody(), "");
}

TEST(Engine, QueryValuesAreDecoded) {
  Context c;
  // Both "%20" and "+" decode to a space, repeated keys collect in order, and "empty=" and a bare
  // "flag" are present with empty values.
  c.Req().raw_query = "name=a%20b+c&ids=1&ids=2&empty=&flag";
  EXPECT_EQ(c.Query("name"), "a b c");
  EXPECT_EQ(c.QueryArray("ids"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(c.GetQuery("empty").has_value());
  EXPECT_TRUE(c.GetQuery("flag").has_value());
  EXPECT_FALSE(c.GetQuery("missing").has_value());
}

// A route runs on the I/O thread only when every handler of its chain is
// marked as never blocking, and then only for the requests none of the
// handlers names as blocking.
TEST(Engine, OnlyWhollyNonBlockingChainsAvoidThePool) {
  // The flag is static so the captureless predicate can read it; each round flips it to test both
  // answers.
  static bool multipoint = false;
  auto plain = [](Context& c) { c.String(200, "x"); };
  HandlerFunc nb = NonBlocking(plain);
  // The second argument marks the requests for which this otherwise non-blocking handler blocks.
  HandlerFunc sometimes = NonBlocking([](Context& c) { c.Next(); }, [](const Context&) { return multipoint; });
  Engine e;
  // Marked middleware at the engine level does not by itself force any route onto the pool.
  e.Use(NonBlocking([](Context& c) { c.Next(); }));
  e.GET("/nb", nb);
  e.GET("/plain", plain);
  e.GET("/mixed", nb, plain);
  e.Group("/g", {sometimes})->GET("/x", nb);
  e.Group("/h", {HandlerFunc(plain)})->GET("/x", nb);
  struct Case { const char* path; bool blocks_off; bool blocks_on; };
  const Case cases[] = {
      {"/nb", false, false},    {"/plain", true, true}, {"/mixed", true, true},
      {"/g/x", false, true},    {"/h/x", true, true},   {"/missing", false, false},
  };
  for (const auto& k : cases) {
    for (bool on : {false, true}) {
      multipoint = on;
      RouteMatch m;
      e.Match("GET", k.path, m);
      Context c;
      EXPECT_EQ(e.MayBlock(m, c), on ? k.blocks_on : k.blocks_off) << k.path << " " << on;
    }
  }
  // The engine's own unmarked handlers send even unknown routes to the pool.
  e.Use(plain);
  RouteMatch m;
  e.Match("GET", "/missing", m);
  Context c;
  EXPECT_TRUE(e.MayBlock(m, c));
}

TEST(Paths, CleanPathFollowsTheSlashRules) {
  struct Case { const char* in; const char* out; };
  // Rooted paths never climb above "/", while relative ones keep their leading "..".
  Case cases[] = {
      {"", "."}, {"/", "/"}, {"//a//b/", "/a/b"}, {"/a/./b", "/a/b"}, {"/a/../b", "/b"},
      {"/../../x", "/x"}, {"a/../../x", "../x"}, {"/r/server", "/r/server"}, {"./", "."},
      {"/a/b/..", "/a"}, {"..", ".."},
  };
  for (const auto& k : cases) EXPECT_EQ(CleanPath(k.in), k.out) << k.in;
}

TEST(Paths, SafeJoinNeverLeavesTheRoot) {
  const char* attempts[] = {
      "/../secret", "/../../etc/passwd", "/a/../../secret", "//etc/passwd", "/./../secret",
      "/..", "/a/b/../../../secret", "/....//secret", "/.%2e/secret",
  };
  for (const char* a : attempts) {
    auto p = SafeJoin("/srv/root", a);
    ASSERT_TRUE(p) << a;
    // Each attempt must resolve strictly under "/srv/root/", including the doubled and
    // percent-encoded dot forms.
    EXPECT_TRUE(p->rfind("/srv/root/", 0) == 0) << a << " -> " << *p;
  }
  // The explicit length 4 keeps the embedded NUL, which SafeJoin rejects outright.
  EXPECT_FALSE(SafeJoin("/srv/root", std::string("/a\0b", 4)));
  // A relative root is joined as given, without being made absolute.
  EXPECT_EQ(*SafeJoin("uploads/file", "/x/y.png"), "uploads/file/x/y.png");
}

}  // namespace
}  // namespace kvz::http
