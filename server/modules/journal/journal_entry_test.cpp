/*
 * Registers the journal module against a fake record store, checks the three recorded routes with
 * their texts, then serves one route through a fake journalctl.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/journal/entry.h"
#include "tests/fakeprog/fake_programs.h"

using namespace kvz::router::testing;

TEST(JournalModule, RegistersItsRoutesInOrderWithTheirTexts) {
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  // Swaps in the fake store and keeps the previous one to put back at the end.
  auto prev = kvz::router::SetApiRecordStore(store);
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::journal::instance()).ok());
  EXPECT_EQ(kvz::journal::instance()->ModuleName(), "Journal-SITE");

  kvz::router::testing::ExpectRecorded(*store, {
      {"/journal/list", "日志-列表", "获取日志总列表"},
      {"/journal/list/service", "日志-获取日志服务列表", "获取日志服务列表"},
      {"/journal/service", "日志-服务获取列表", "通过服务获取日志列表"},
  });
  EXPECT_EQ(store->rules.size(), 3u);

  kvz::tests::FakePrograms fake;
  fake.Reply("journalctl", kvz::tests::FakeReply::Out("sshd\nCRON\n"));
  fake.PutFirstOnPath();
  // The fake prints sshd before CRON, yet the reply lists CRON first, so the identifiers come back
  // sorted; a GET on this POST-only route answers 404.
  EXPECT_EQ(routes.Serve("POST", "/journal/list/service"), R"(200 {"code":0,"data":{"list":["CRON","sshd"]},"msg":"获取成功"})");
  EXPECT_EQ(routes.Serve("GET", "/journal/list/service").substr(0, 3), "404");
  kvz::router::SetApiRecordStore(prev);
}
