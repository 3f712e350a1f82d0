/*
 * Checks the QARN module end to end: registering it migrates it, its route answers the greeting,
 * and serving that route leaves exactly one API record.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/qarn/entry.h"

using namespace kvz::router::testing;

TEST(Qarn, SayHiAndItsRecord) {
  TestRoutes routes;
  routes.SetPrefix("/api");
  auto store = std::make_shared<FakeStore>();
  // The previous store is put back at the end, so later tests do not write into this fake.
  auto prev = kvz::router::SetApiRecordStore(store);
  EXPECT_FALSE(kvz::qarn::instance()->IsMigrated());
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::qarn::instance()).ok());
  EXPECT_TRUE(kvz::qarn::instance()->IsMigrated());  // a database was present

  EXPECT_EQ(routes.Serve("GET", "/api/qarn/say_hi"), R"(200 {"code":0,"data":{},"msg":"Hi, this is QARN speaking"})");
  ASSERT_EQ(store->created.size(), 1u);
  // The stored path has no "/api": the prefix set on the test routes is not part of it.
  EXPECT_EQ(store->created[0].path, "/qarn/say_hi");
  EXPECT_EQ(store->created[0].method, "GET");
  EXPECT_EQ(store->created[0].api_group, "我的测试模块");
  EXPECT_EQ(store->created[0].description, "My demo module HelloWorld interface");
  kvz::router::SetApiRecordStore(prev);
}
