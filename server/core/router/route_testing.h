#pragma once
// Test helpers for route registration: an engine of the test's own, a
// record store that keeps what it is asked to write, and a log capture.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/http/context.h"
#include "core/http/engine.h"
#include "core/router/register_router.h"
#include "global/log.h"

#include <gtest/gtest.h>

namespace kvz::router::testing {

class MemoryCore : public global::Core {
 public:
  struct Line {
    global::Level level;
    std::string message;
    std::vector<global::Field> fields;
  };
  bool Enabled(global::Level) const override { return true; }
  void Write(const global::Entry& e) override { lines.push_back({e.level, std::string(e.message), e.fields}); }
  int Count(const std::string& m) const {
    int n = 0;
    for (auto& l : lines) n += l.message == m;
    return n;
  }
  std::vector<Line> lines;
};

inline std::shared_ptr<MemoryCore> CaptureLog() {
  auto core = std::make_shared<MemoryCore>();
  global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{core}));
  return core;
}

class FakeStore : public ApiRecordStore {
 public:
  bool present = true;
  std::vector<std::string> existing_paths;
  bool create_fails = false;
  bool count_fails = false;
  int64_t rule_count = 0;
  bool insert_fails = false;
  std::vector<ApiInfo> created;
  std::vector<std::pair<std::string, std::string>> rules;
  int counts = 0;

  bool DatabasePresent() override { return present; }
  bool HasApiPath(const std::string& p) override {
    for (auto& e : existing_paths)
      if (e == p) return true;
    return false;
  }
  Status CreateApi(const ApiInfo& a) override {
    if (create_fails) return Error("存在相同api");
    created.push_back(a);
    existing_paths.push_back(a.path);
    return Ok();
  }
  Result<int64_t> CountAdminRules(const std::string&, const std::string&) override {
    ++counts;
    if (count_fails) return Error("no such table: casbin_rule");
    return rule_count;
  }
  Status InsertAdminRule(const std::string& p, const std::string& m) override {
    if (insert_fails) return Error("insert failed");
    rules.emplace_back(p, m);
    return Ok();
  }
};

// Routes go to one engine of the test, under the prefix last set.
class TestRoutes {
 public:
  TestRoutes() {
    SetRouteHooks({[this](MiddlewareSetList&) { return engine_.Group(prefix_); }, [this] { return prefix_; }});
  }
  void SetPrefix(std::string p) { prefix_ = std::move(p); }
  http::Engine& engine() { return engine_; }
  // "<status> <body>"
  std::string Serve(const std::string& method, const std::string& path, const std::string& body = "") {
    http::Request req;
    req.method = method;
    req.path = path;
    req.target = path;
    req.body = body;
    http::Context c(std::move(req));
    engine_.ServeHTTP(c);
    return std::to_string(c.StatusCode()) + " " + c.ResponseBody();
  }

 private:
  http::Engine engine_;
  std::string prefix_;
};

// Runs one handler on a POST request with the body, expects HTTP 200 (every
// reply of the modules is the envelope) and returns the reply body.
inline std::string PostToHandler(void (*handler)(http::Context&), const std::string& body = "") {
  http::Request req;
  req.method = "POST";
  req.body = body;
  http::Context c(std::move(req));
  handler(c);
  EXPECT_EQ(c.StatusCode(), 200);
  return c.ResponseBody();
}

// One route as its registration must record it.
struct RecordedRoute {
  const char* path;
  const char* group;
  const char* description;
};

// Expects the store to hold exactly these rows, in this order, all with `method`.
inline void ExpectRecorded(const FakeStore& store, const std::vector<RecordedRoute>& want,
                           const std::string& method = "POST") {
  ASSERT_EQ(store.created.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(store.created[i].path, want[i].path);
    EXPECT_EQ(store.created[i].api_group, want[i].group);
    EXPECT_EQ(store.created[i].description, want[i].description);
    EXPECT_EQ(store.created[i].method, method);
  }
}

}  // namespace kvz::router::testing
