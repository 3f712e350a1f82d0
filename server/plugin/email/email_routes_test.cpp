// The plug-in's two routes through its own router, against a loopback
// SMTP sink.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/http/engine.h"
#include "plugin/email/main.h"
#include "plugin/email/utils/smtp_sink.h"

using namespace kvz;
using email::testing::SmtpSink;

namespace {

nlohmann::json Post(http::Engine& e, const std::string& path, std::string body = {}) {
  http::Request r;
  r.method = "POST";
  r.path = r.target = path;
  r.body = std::move(body);
  http::Context c(std::move(r));
  e.ServeHTTP(c);
  EXPECT_EQ(c.StatusCode(), 200);
  return nlohmann::json::parse(c.ResponseBody());
}

}  // namespace

TEST(EmailRoutes, TestMailAndSendMail) {
  SmtpSink sink;
  // Two recipients joined by ",": the test mail takes the whole text as one
  // address, which does not parse, so it fails before any connection.
  auto plug = email::CreateEmailPlug("a@example.com,b@example.com", "robot@example.com", "127.0.0.1", "pw", "",
                                     sink.port(), false);
  http::Engine e;
  plug->Register(e.Group("")->Group(plug->RouterPath()));
  EXPECT_EQ(plug->RouterPath(), "email");

  auto t = Post(e, "/email/emailTest");
  EXPECT_EQ(t["code"], 7);
  EXPECT_EQ(t["msg"], "发送失败");

  EXPECT_EQ(Post(e, "/email/sendEmail", R"({"to":"c@example.com,","subject":"s","body":"b"})")["msg"], "发送失败");
  EXPECT_EQ(Post(e, "/email/sendEmail", "")["msg"], "EOF");

  auto s = Post(e, "/email/sendEmail", R"({"TO":"c@example.com","subject":"hi","body":"<i>x</i>"})");
  EXPECT_EQ(s["code"], 0);
  EXPECT_EQ(s["msg"], "发送成功");
  bool rcpt = false;
  for (const auto& l : sink.lines) rcpt = rcpt || l == "RCPT TO:<c@example.com>";
  EXPECT_TRUE(rcpt);
  EXPECT_NE(sink.data.find("From: robot@example.com\r\n"), std::string::npos);
}
