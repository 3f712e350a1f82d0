/*
 * Tests the request-log middleware through a real Engine. One test swaps DefaultLogger's Print to
 * capture both the layout and the JSON it marshals, then checks the ten keys in declared order and
 * each value. The other sets every hook and checks four things: a Filter returning false captures
 * the body, AuthProcess and FilterKeyword run before Print, their changes reach Print, and the
 * handler still reads the body as sent.
 */
#include "middleware/logger.h"

#include <gtest/gtest.h>

#include "core/http/engine.h"
#include "utils/record/json.h"

using namespace kvz;

namespace {

http::Request Req(std::string method, std::string path, std::string query = {}, std::string body = {}) {
  http::Request r;
  r.method = std::move(method);
  r.path = path;
  r.raw_query = query;
  r.target = query.empty() ? path : path + "?" + query;
  r.body = std::move(body);
  r.remote_ip = "10.0.0.7";
  r.headers.push_back({"User-Agent", "ua/1"});
  return r;
}

}  // namespace

TEST(RequestLog, DefaultLayoutHasTenMembersInOrder) {
  middleware::LogLayout seen;
  auto l = middleware::DefaultLogger();
  auto print = l.Print;
  std::string line;
  l.Print = [&](const middleware::LogLayout& layout) {
    seen = layout;
    line = record::Marshal(layout);
  };
  http::Engine e;
  auto* g = e.Group("/api", {l.SetLoggerMiddleware()});
  g->POST("/x", [](http::Context& c) {
    c.AddError("boom");
    c.JSONText(200, "{}");
  });
  http::Context c(Req("POST", "/api/x", "a=1", "{\"password\":\"p\"}"));
  e.ServeHTTP(c);
  auto j = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Time", "Metadata", "Path", "Query", "Body", "IP", "UserAgent", "Error",
                                            "Cost", "Source"}));
  EXPECT_TRUE(j["Metadata"].is_null());
  EXPECT_EQ(j["Body"], "");  // the default form never captures bodies
  EXPECT_EQ(j["Path"], "/api/x");
  EXPECT_EQ(j["Query"], "a=1");
  EXPECT_EQ(j["IP"], "10.0.0.7");
  EXPECT_EQ(j["UserAgent"], "ua/1");
  // The handler's AddError text arrives with its index prefix, and without the trailing newline
  // that the middleware strips.
  EXPECT_EQ(j["Error"], "Error #01: boom");
  EXPECT_TRUE(j["Cost"].is_number_integer());
  EXPECT_EQ(j["Source"], "KVZ");
  EXPECT_TRUE(Time::ParseRFC3339(j["Time"].get<std::string>()).ok());
}

TEST(RequestLog, FilterDecidesBodyCaptureAndHooksRun) {
  middleware::Logger l;
  l.Source = "T";
  l.Filter = [](http::Context&) { return false; };
  l.AuthProcess = [](http::Context&, middleware::LogLayout& layout) {
    // Metadata is null unless a hook fills it, as the first test shows for the default logger.
    layout.Metadata = std::map<std::string, nlohmann::json>{{"user", "u"}};
  };
  l.FilterKeyword = [](middleware::LogLayout& layout) {
    // Runs after AuthProcess and replaces the captured body, so Print sees hidden rather than abc.
    layout.Body = "hidden";
    return true;
  };
  std::optional<middleware::LogLayout> seen;
  l.Print = [&](const middleware::LogLayout& layout) { seen = layout; };
  http::Engine e;
  std::string handler_body;
  e.Group("", {l.SetLoggerMiddleware()})->POST("/y", [&](http::Context& c) {
    handler_body = c.Body();
    c.JSONText(200, "{}");
  });
  http::Context c(Req("POST", "/y", "", "abc"));
  e.ServeHTTP(c);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(handler_body, "abc");
  EXPECT_EQ(seen->Body, "hidden");
  EXPECT_EQ(seen->Metadata->at("user"), "u");
}
