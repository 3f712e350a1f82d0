/*
 * Runs the journal HTTP handlers directly through PostToHandler against fake journalctl programs
 * and checks the envelope each body produces: bind errors, failed runs and the missing-program
 * text all come back as code 7 inside an HTTP 200.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/http/context.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/journal/controller/http/journal.h"
#include "tests/fakeprog/fake_programs.h"

using kvz::router::testing::PostToHandler;
namespace jc = kvz::journal::controller;


TEST(JournalHandlers, Replies) {
  kvz::tests::FakePrograms fake;
  // Calls with -u get the by-service fixture, a call with --priority=5 fails with exit status 1,
  // and any other call prints nothing.
  fake.ReplyWhen("journalctl", {"-u"}, kvz::tests::FakeReply::File(kvz::tests::Fixture("journalctl/by-service.json")));
  fake.ReplyWhen("journalctl", {"--priority=5"}, kvz::tests::FakeReply::Err("Failed to parse\n", 1));
  fake.Reply("journalctl", kvz::tests::FakeReply::Out(""));
  fake.PutFirstOnPath();

  // An empty body fails to bind with EOF, while "null" binds as an empty record; the empty output
  // then gives a null list.
  EXPECT_EQ(PostToHandler(jc::JournalGetList, ""), R"({"code":7,"data":{},"msg":"EOF"})");
  EXPECT_EQ(PostToHandler(jc::JournalGetList, "null"), R"({"code":0,"data":{"list":null},"msg":"获取成功"})");
  EXPECT_EQ(PostToHandler(jc::JournalGetList, R"({"priority_level":5})"), R"({"code":7,"data":{},"msg":"exit status 1"})");
  // {} lacks the required service names, so binding fails with the validator's text before
  // journalctl is run.
  EXPECT_EQ(PostToHandler(jc::JournalGetListByService, "{}"),
            R"({"code":7,"data":{},"msg":"Key: 'JournalListByServiceReq.ServiceNames' Error:Field validation for 'ServiceNames' failed on the 'required' tag"})");
  std::string units = PostToHandler(jc::JournalGetListByService, R"({"service_name":["cron.service"]})");
  EXPECT_EQ(units.rfind(R"j({"code":0,"data":{"list":[{"__REALTIME_TIMESTAMP":"1765780003000000","SYSLOG_IDENTIFIER":"CRON","MESSAGE":"(root) CMD (run-parts /etc/cron.hourly)","PRIORITY":"5"},)j", 0), 0u) << units;
  EXPECT_NE(units.find(R"("msg":"获取成功"})"), std::string::npos);
}

TEST(JournalHandlers, MissingProgramIsTranslated) {
  kvz::tests::FakePrograms fake;
  fake.UseOnlyOnPath();
  // Every handler, including the one that reads no body, answers with the same translated install
  // hint.
  const std::string want = R"({"code":7,"data":{},"msg":"error: journalctl not found. Please install journalctl"})";
  EXPECT_EQ(PostToHandler(jc::JournalGetList, "{}"), want);
  EXPECT_EQ(PostToHandler(jc::JournalGetService, ""), want);  // takes no record: the body is not read
  EXPECT_EQ(PostToHandler(jc::JournalGetListByService, R"({"service_name":[]})"), want);
}
