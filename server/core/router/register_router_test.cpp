/*
 * Tests route recording against a FakeStore that keeps what it is asked to write, and route
 * serving through one shared TestRoutes engine. Each test swaps in its own store with
 * SetApiRecordStore and restores the previous one at the end. The router prefix is process-wide
 * state, so tests that change it set it back to "". The checks cover path joining, policy paths,
 * each failure branch of the recording step, recording deferred until a database appears, and the
 * process ending on an unsupported method.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <variant>

#include <memory>
#include <string>
#include <vector>

#include "core/http/context.h"
#include "core/http/engine.h"
#include "core/router/register_router.h"
#include "core/router/route_testing.h"
#include "global/log.h"

namespace r = kvz::router;

using namespace kvz::router::testing;

namespace {
// Building TestRoutes installs the route hooks, so this function-local static installs them once,
// on first use. Every test in the file then registers routes into that single engine.
TestRoutes& Routes() {
  static TestRoutes routes;
  return routes;
}
void SetPrefix(const std::string& p) { Routes().SetPrefix(p); }
std::string Serve(const std::string& method, const std::string& path) { return Routes().Serve(method, path); }
// Writes "<level> <message> key=value..." to standard error, for death tests.
class StderrCore : public kvz::global::Core {
 public:
  // Every level is accepted. Only string-valued fields are appended, which yields the "fatal ...
  // method=PUT" line the death test matches on standard error.
  bool Enabled(kvz::global::Level) const override { return true; }
  void Write(const kvz::global::Entry& e) override {
    std::string line = std::string(kvz::global::LevelName(e.level)) + " " + std::string(e.message);
    for (auto& f : e.fields)
      if (auto* v = std::get_if<std::string>(&f.value)) line += " " + f.key + "=" + *v;
    std::fprintf(stderr, "%s\n", line.c_str());
  }
};
}  // namespace

// The cases cover a trailing "/" of the relative part that is kept ("list/" gives
// "/services/list/"), doubled slashes and dot segments that are cleaned ("/a//b" + ".//c/../d"
// gives "/a/b/d"), ".." that stops at the root, and an empty absolute part that leaves the result
// unrooted.
TEST(JoinPaths, Cases) {
  struct Case {
    std::string abs, rel, want;
  } cases[] = {
      {"/services", "", "/services"},
      {"/api/services", "list/service", "/api/services/list/service"},
      {"/services", "list/", "/services/list/"},
      {"/a//b", ".//c/../d", "/a/b/d"},
      {"/", "x", "/x"},
      {"/a", "../../b", "/b"},
      {"", "x/y", "x/y"},
  };
  for (auto& c : cases) EXPECT_EQ(r::JoinPaths(c.abs, c.rel), c.want) << c.abs << " + " << c.rel;
}

TEST(PolicyPath, StripsTheLeadingPrefixText) {
  EXPECT_EQ(r::PolicyPath("/api/services/list/service", "/api"), "/services/list/service");
  EXPECT_EQ(r::PolicyPath("/services/list/service", ""), "/services/list/service");
  // A path that does not begin with the prefix is returned unchanged.
  EXPECT_EQ(r::PolicyPath("/services/list", "/api"), "/services/list");
}

TEST(RecordApi, WritesRowThenRuleOnce) {
  auto log = CaptureLog();
  auto store = std::make_shared<FakeStore>();
  auto prev = r::SetApiRecordStore(store);
  SetPrefix("/api");

  // The full path carries the "/api" prefix, and both the stored row and the rule use the stripped
  // "/services/list/service".
  r::RecordApi({"/api/services/list/service", "服务列表", "服务-列表", "POST"});
  ASSERT_EQ(store->created.size(), 1u);
  EXPECT_EQ(store->created[0].path, "/services/list/service");
  EXPECT_EQ(store->created[0].api_group, "服务-列表");
  ASSERT_EQ(store->rules.size(), 1u);
  EXPECT_EQ(store->rules[0], (std::pair<std::string, std::string>{"/services/list/service", "POST"}));
  EXPECT_EQ(log->Count("auto create casbin API success"), 1);

  // Found by its path (another method included): nothing more, nothing logged.
  log->lines.clear();
  // FakeStore::HasApiPath compares only the path, so a DELETE at the same path counts as existing.
  // No row is created, and CountAdminRules is not called again: counts stays at the 1 left by the
  // first call.
  r::RecordApi({"/api/services/list/service", "d", "g", "DELETE"});
  EXPECT_EQ(store->created.size(), 1u);
  EXPECT_EQ(store->counts, 1);
  EXPECT_TRUE(log->lines.empty());

  SetPrefix("");
  r::SetApiRecordStore(prev);
}

TEST(RecordApi, FailuresAndCounts) {
  auto log = CaptureLog();
  SetPrefix("");
  {
    auto s = std::make_shared<FakeStore>();
    // When the row write fails, the rule step is never tried (counts stays 0). Count compares
    // whole messages, so the failure line "auto create casbin API" is counted apart from the
    // success line.
    s->create_fails = true;
    auto prev = r::SetApiRecordStore(s);
    r::RecordApi({"/journal/list", "d", "g", "POST"});
    EXPECT_EQ(s->counts, 0);
    EXPECT_TRUE(s->rules.empty());
    EXPECT_EQ(log->Count("auto create casbin API"), 1);
    EXPECT_EQ(log->Count("auto create casbin API success"), 0);
    r::SetApiRecordStore(prev);
  }
  {
    auto s = std::make_shared<FakeStore>();
    // A failed count is read as zero rules, so the rule is still inserted.
    s->count_fails = true;  // counts as none
    auto prev = r::SetApiRecordStore(s);
    r::RecordApi({"/journal/list", "d", "g", "POST"});
    EXPECT_EQ(s->rules.size(), 1u);
    r::SetApiRecordStore(prev);
  }
  {
    auto s = std::make_shared<FakeStore>();
    // An existing administrator rule suppresses the insert.
    s->rule_count = 1;
    auto prev = r::SetApiRecordStore(s);
    r::RecordApi({"/journal/list", "d", "g", "POST"});
    EXPECT_TRUE(s->rules.empty());
    r::SetApiRecordStore(prev);
  }
  {
    log->lines.clear();
    auto s = std::make_shared<FakeStore>();
    s->insert_fails = true;
    auto prev = r::SetApiRecordStore(s);
    r::RecordApi({"/journal/list", "d", "g", "POST"});
    EXPECT_EQ(log->Count("generate authority to administer error"), 1);
    EXPECT_EQ(log->Count("auto create casbin API success"), 1);  // written whatever the rule's outcome
    r::SetApiRecordStore(prev);
  }
}

TEST(RegisterRouter, ServesAtOnceAndRecordsLaterWithoutDatabase) {
  auto log = CaptureLog();
  auto s = std::make_shared<FakeStore>();
  s->present = false;
  auto prev = r::SetApiRecordStore(s);
  SetPrefix("");

  // The lower-case "post" is accepted and stored as "POST" (checked below). Both routes answer at
  // once while their recording waits.
  r::RegisterRouter("rtest", "hello/one", "post", [](kvz::http::Context& c) { c.String(200, "one"); }, "测试-一",
                    {}, "first");
  r::RegisterRouter("rtest", "two", "GET", [](kvz::http::Context& c) { c.String(200, "two"); }, "测试-二", {}, "second");
  EXPECT_EQ(Serve("POST", "/rtest/hello/one"), "200 one");
  EXPECT_EQ(Serve("GET", "/rtest/two"), "200 two");
  EXPECT_TRUE(s->created.empty());
  EXPECT_TRUE(r::HasPaddingFun());

  s->present = true;
  // The deferred steps run in registration order. The second call finds nothing left, so no row is
  // written twice.
  r::OnDbConnected();
  EXPECT_FALSE(r::HasPaddingFun());
  ASSERT_EQ(s->created.size(), 2u);
  EXPECT_EQ(s->created[0].path, "/rtest/hello/one");
  EXPECT_EQ(s->created[0].method, "POST");
  EXPECT_EQ(s->created[1].path, "/rtest/two");
  EXPECT_EQ(log->Count("now run padding DB init functions"), 1);
  r::OnDbConnected();  // nothing left to run twice
  EXPECT_EQ(s->created.size(), 2u);
  r::SetApiRecordStore(prev);
}

TEST(RegisterRouter, PrefixIsServedButNotStored) {
  auto log = CaptureLog();
  auto s = std::make_shared<FakeStore>();
  auto prev = r::SetApiRecordStore(s);
  SetPrefix("/api");
  // The middleware set {1, 2} has no effect here, because the TestRoutes match_group hook ignores
  // the set it is given.
  r::RegisterRouter("services", "list/service", "POST", [](kvz::http::Context& c) { c.String(200, "ok"); }, "服务-列表",
                    {1, 2}, "获取服务列表");
  EXPECT_EQ(Serve("POST", "/api/services/list/service"), "200 ok");
  ASSERT_EQ(s->created.size(), 1u);
  EXPECT_EQ(s->created[0].path, "/services/list/service");
  ASSERT_EQ(s->rules.size(), 1u);
  EXPECT_EQ(s->rules[0].first, "/services/list/service");
  SetPrefix("");
  r::SetApiRecordStore(prev);
}

TEST(RegisterRouterDeathTest, UnsupportedMethodEndsTheProcess) {
  // EXPECT_EXIT runs the block in a child process, so the logger is installed inside it. The
  // expected text shows "put" reported as "PUT": the method is upper-cased before it is checked.
  // The expected exit code is 1.
  for (std::string m : {"PUT", "put", "TRACE"}) {
    EXPECT_EXIT(
        {
          kvz::global::SetLogger(std::make_shared<kvz::global::Logger>(
              std::vector<std::shared_ptr<kvz::global::Core>>{std::make_shared<StderrCore>()}));
          auto s = std::make_shared<FakeStore>();
          r::SetApiRecordStore(s);
          SetPrefix("");
          r::RegisterRouter("rdeath", "x", m, [](kvz::http::Context&) {}, "g", {}, "d");
        },
        testing::ExitedWithCode(1), "fatal register casbin API failed, NOT supported method method=" + std::string(m == "put" ? "PUT" : m))
        << m;
  }
}
