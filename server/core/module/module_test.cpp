/*
 * Tests the module registry with a fake module that counts its migrations and route registrations,
 * and can be told to fail either one. Each test installs a FakeStore as the record store and puts
 * the previous store back at the end. Each test uses different module names because the registry
 * map is process-wide and is not cleared between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/module/module.h"
#include "core/router/route_testing.h"

using namespace kvz::router::testing;

namespace {

class FakeModule : public kvz::module::Module {
 public:
  explicit FakeModule(std::string name) : name_(std::move(name)) {}
  bool IsMigrated() override { return migrated; }
  kvz::Status Migrate() override {
    ++migrations;
    if (migrate_fails) return kvz::Error("migrate failed");
    return kvz::Ok();
  }
  std::string ModuleName() override { return name_; }
  kvz::Status RegisterRPC(grpc::ServerBuilder*) override { return kvz::Ok(); }
  kvz::Status RegisterRouters() override {
    ++route_calls;
    if (routes_fail) return kvz::Error("routes failed");
    return kvz::Ok();
  }
  // Tests set these flags before registering and read the counters afterwards, to see which steps
  // RegisterModule reached.
  bool migrated = false, migrate_fails = false, routes_fail = false;
  int migrations = 0, route_calls = 0;

 private:
  std::string name_;
};

}  // namespace

TEST(ModuleRegistry, OncePerName) {
  auto store = std::make_shared<FakeStore>();
  auto prev = kvz::router::SetApiRecordStore(store);
  FakeModule a("Once-SITE"), b("Once-SITE");
  EXPECT_TRUE(kvz::module::RegisterModule(&a).ok());
  auto st = kvz::module::RegisterModule(&b);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "module with that name had registered yet");
  // The duplicate is refused before migration or routes, so only the first module reaches
  // RegisterRouters.
  EXPECT_EQ(a.route_calls + b.route_calls, 1);
  EXPECT_TRUE(kvz::module::IsRegistered("Once-SITE"));
  kvz::router::SetApiRecordStore(prev);
}

TEST(ModuleRegistry, MigratesOnlyWithADatabase) {
  auto store = std::make_shared<FakeStore>();
  auto prev = kvz::router::SetApiRecordStore(store);
  // With present cleared, the module is expected to register without Migrate being called, even
  // though it reports itself unmigrated.
  store->present = false;
  FakeModule a("NoDb-SITE");
  ASSERT_TRUE(kvz::module::RegisterModule(&a).ok());
  EXPECT_EQ(a.migrations, 0);
  store->present = true;
  FakeModule b("Db-SITE"), c("Migrated-SITE");
  // c reports itself migrated, so with a database present only b is migrated.
  c.migrated = true;
  ASSERT_TRUE(kvz::module::RegisterModule(&b).ok());
  ASSERT_TRUE(kvz::module::RegisterModule(&c).ok());
  EXPECT_EQ(b.migrations, 1);
  EXPECT_EQ(c.migrations, 0);
  kvz::router::SetApiRecordStore(prev);
}

TEST(ModuleRegistry, LoadModulesGoesOnAfterFailures) {
  auto log = CaptureLog();
  auto store = std::make_shared<FakeStore>();
  auto prev = kvz::router::SetApiRecordStore(store);
  FakeModule bad_migrate("BadMigrate-SITE"), bad_routes("BadRoutes-SITE"), good("Good-SITE");
  bad_migrate.migrate_fails = true;
  bad_routes.routes_fail = true;
  // bad_migrate stops at Migrate, bad_routes stops at RegisterRouters and good passes both; each
  // failure is logged once and the loop still reaches good.
  kvz::module::LoadModules({&bad_migrate, &bad_routes, &good});
  EXPECT_EQ(bad_migrate.route_calls, 0);  // no routes after a failed migration
  EXPECT_FALSE(kvz::module::IsRegistered("BadMigrate-SITE"));
  EXPECT_FALSE(kvz::module::IsRegistered("BadRoutes-SITE"));
  EXPECT_TRUE(kvz::module::IsRegistered("Good-SITE"));
  EXPECT_EQ(log->Count("fail to register module, error on migrate"), 1);
  EXPECT_EQ(log->Count("fail to register module, error on register routers"), 1);
  kvz::router::SetApiRecordStore(prev);
}
