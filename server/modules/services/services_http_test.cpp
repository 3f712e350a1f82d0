/*
 * Drives the services HTTP handlers end to end against a fake systemctl put first on the search
 * path. Each test sets FakePrograms replies, posts a body with PostToHandler and compares the
 * whole JSON reply string. Read failures come back as code 7 with the exit status after the read
 * prefix, while action failures carry systemctl's trimmed standard error after the action prefix.
 * Binding rejects a missing or empty service name before any systemctl call is made. Module
 * registration must record its thirteen routes in a fixed order, and the combined routes must
 * issue their two systemctl calls in sequence, each with "--" before the name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/http/context.h"
#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/services/controller/http/services.h"
#include "modules/services/entry.h"
#include "tests/fakeprog/fake_programs.h"

using kvz::router::testing::PostToHandler;
namespace hc = kvz::services::controller;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;


// The installed fake reports no units here, yet each of the five list handlers must still reply
// with "list":[] and not null or an absent field.
TEST(ServicesHandlers, EmptyListsAreArrays) {
  FakePrograms fake;
  fake.Install("systemctl");
  fake.PutFirstOnPath();
  for (const auto& h : std::initializer_list<kvz::router::testing::ModuleHandler>{hc::ServicesGetServiceList, hc::ServicesGetTargetList, hc::ServicesGetSocketList, hc::ServicesGetPathList,
                 hc::ServicesGetTimerList})
    EXPECT_EQ(PostToHandler(h, "ignored"), R"({"code":0,"data":{"list":[]},"msg":"success"})");
}

TEST(ServicesHandlers, ListRecordsAndFailures) {
  FakePrograms fake;
  // Replies are matched by argument, so the list call and the show call each get their own canned
  // output; the record joins show's Description and ActiveState with the second list-unit-files
  // column.
  fake.ReplyWhen("systemctl", {"list-unit-files"}, FakeReply::Out("ssh.service enabled enabled\n"));
  fake.ReplyWhen("systemctl", {"show"}, FakeReply::Out("Id=ssh.service\nNames=ssh.service sshd.service\nDescription=OpenBSD Secure Shell server\nActiveState=active\n"));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(hc::ServicesGetServiceList, ""),
            R"({"code":0,"data":{"list":[{"name":"ssh.service","description":"OpenBSD Secure Shell server","state":"active","automatic_startup":"enabled"}]},"msg":"success"})");

  // A systemctl that fails every call with status 1 shows the split between reads and actions: the
  // path list and the detail report "exit status 1", while restart reports the standard error
  // without its trailing newline.
  FakePrograms down;
  down.Reply("systemctl", FakeReply::Err("Failed to connect to bus: Host is down\n", 1));
  down.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(hc::ServicesGetPathList, ""), R"({"code":7,"data":{},"msg":"获取失败:exit status 1"})");
  EXPECT_EQ(PostToHandler(hc::ServicesGetDetail, R"({"service_name":"ssh"})"), R"({"code":7,"data":{},"msg":"获取失败:exit status 1"})");
  EXPECT_EQ(PostToHandler(hc::ServiceRestart, R"({"service_name":"ssh"})"),
            R"({"code":7,"data":{},"msg":"执行失败:Failed to connect to bus: Host is down"})");
}

// The body spells the key "Service_Name" and still binds, so the key match ignores case;
// properties absent from the show output come back as empty strings, not as missing fields.
TEST(ServicesHandlers, DetailReply) {
  FakePrograms fake;
  fake.ReplyWhen("systemctl", {"show"}, FakeReply::File(Fixture("services/show-detail.txt")));
  fake.ReplyWhen("systemctl", {"list-unit-files"}, FakeReply::Out("ssh.service enabled enabled\n"));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(hc::ServicesGetDetail, R"({"Service_Name":"ssh.service"})"),
            R"({"code":0,"data":{"after":"network.target auditd.service system.slice systemd-journald.socket sysinit.target basic.target -.mount","before":"multi-user.target shutdown.target","required_by":"","binds_to":"","triggers":"","wants":"","wanted_by":"multi-user.target","conflicts":"shutdown.target","requires":"system.slice sysinit.target -.mount","active_since":"Tue 2026-12-15 08:12:03 UTC","path":"/lib/systemd/system/ssh.service","state":"active","automatic_startup":"enabled"},"msg":"success"})");
}

TEST(ServicesHandlers, BindingAndRequiredNames) {
  FakePrograms fake;
  fake.Install("systemctl");
  fake.PutFirstOnPath();
  // The expected message names the request record, so the combined handlers are checked against
  // ServicesStopReq and ServicesStartReq, the records of their single actions.
  auto line = [](const std::string& rec) {
    return R"({"code":7,"data":{},"msg":"Key: ')" + rec +
           R"(.ServiceName' Error:Field validation for 'ServiceName' failed on the 'required' tag"})";
  };
  struct Case {
    kvz::router::testing::ModuleHandler h;
    const char* record;
  } cases[] = {{hc::ServicesGetDetail, "ServicesDetailReq"},   {hc::ServiceStart, "ServicesStartReq"},
               {hc::ServiceStop, "ServicesStopReq"},           {hc::ServiceRestart, "ServicesRestartReq"},
               {hc::ServiceDisable, "ServicesDisableReq"},     {hc::ServiceEnable, "ServicesEnableReq"},
               {hc::ServiceDisableAndStop, "ServicesStopReq"}, {hc::ServiceEnableAndStart, "ServicesStartReq"}};
  // For each of the eight handlers, a JSON null and an empty name both fail the required tag, and
  // an empty body fails earlier with "EOF".
  for (const auto& c : cases) {
    EXPECT_EQ(PostToHandler(c.h, "null"), line(c.record));
    EXPECT_EQ(PostToHandler(c.h, R"({"service_name":""})"), line(c.record));
    EXPECT_EQ(PostToHandler(c.h, ""), R"({"code":7,"data":{},"msg":"EOF"})");
  }
  // None of the 24 rejected posts may have reached systemctl; only the valid enable-and-start that
  // follows may, and it makes exactly two calls.
  EXPECT_TRUE(fake.Calls("systemctl").empty());
  EXPECT_EQ(PostToHandler(hc::ServiceEnableAndStart, R"({"service_name":"cron"})"), R"({"code":0,"data":{},"msg":"操作成功"})");
  EXPECT_EQ(fake.Calls("systemctl").size(), 2u);
}

TEST(ServicesHandlers, MissingSystemctl) {
  FakePrograms fake;
  fake.UseOnlyOnPath();
  // Reads place this hint after their prefix when the program is not on the search path at all.
  const std::string hint = "error: systemctl not found. Please install systemctl";
  EXPECT_EQ(PostToHandler(hc::ServicesGetTimerList, ""), R"({"code":7,"data":{},"msg":"获取失败:)" + hint + R"("})");
  EXPECT_EQ(PostToHandler(hc::ServicesGetDetail, R"({"service_name":"a"})"), R"({"code":7,"data":{},"msg":"获取失败:)" + hint + R"("})");
  // An action's error is the collected standard error: empty when it did not start.
  EXPECT_EQ(PostToHandler(hc::ServiceStop, R"({"service_name":"a"})"), R"({"code":7,"data":{},"msg":"执行失败:"})");
}

TEST(ServicesModule, RegistersItsRoutesInOrderWithTheirTexts) {
  using namespace kvz::router::testing;
  // TestRoutes must exist before RegisterModule so that the registered routes can be served
  // through it further down.
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  // The global record store is swapped for a fake one so that the registered routes can be
  // inspected; the previous store is kept to be put back at the end.
  auto prev = kvz::router::SetApiRecordStore(store);
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::services::instance()).ok());
  EXPECT_EQ(kvz::services::instance()->ModuleName(), "Services-SITE");
  kvz::router::testing::ExpectRecorded(*store, {
      {"/services/list/service", "服务-服务列表", "服务列表"},
      {"/services/list/target", "服务-目标列表", "目标列表"},
      {"/services/list/socket", "服务-套接字列表", "套接字列表"},
      {"/services/list/path", "服务-路径列表", "路径列表"},
      {"/services/list/timer", "服务-定时器列表", "定时器列表"},
      {"/services/detail", "服务-服务详情", "服务详情"},
      {"/services/start", "服务-开启服务", "开启服务"},
      {"/services/stop", "服务-停止服务", "停止服务"},
      {"/services/restart", "服务-重启服务", "重启服务"},
      {"/services/disable", "服务-不允许运行", "不允许运行"},
      {"/services/enable", "服务-允许运行", "允许运行"},
      {"/services/stop_disable", "服务-停止服务并且不可用", "停止服务并且不可用"},
      {"/services/start_enable", "服务-开启服务并且可用", "开启服务并且可用"},
  });
  FakePrograms fake;
  fake.Install("systemctl");
  fake.PutFirstOnPath();
  // A name that starts with a dash gets through binding, and the "--" placed before it in both
  // calls keeps systemctl from reading it as an option.
  EXPECT_EQ(routes.Serve("POST", "/services/stop_disable", R"({"service_name":"-x"})"),
            R"(200 {"code":0,"data":{},"msg":"操作成功"})");
  auto calls = fake.Calls("systemctl");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"stop", "--", "-x"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"disable", "--", "-x"}));
  // Restores the store that was in place before this test, so later tests record into it again.
  kvz::router::SetApiRecordStore(prev);
}
