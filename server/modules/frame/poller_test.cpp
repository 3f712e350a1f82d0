/*
 * Drives PollTables with counting lambdas and a 1 ms interval, so each case checks how many probes
 * and migrations happen without waiting for a real database.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "modules/frame/poller.h"

using namespace std::chrono_literals;

TEST(TablePoller, MigratesOnceWhenTheDatabaseAppears) {
  int probes = 0, migrations = 0;
  // The probe answers true on its third call, so the loop sleeps twice, migrates once and returns:
  // probes 3, migrations 1.
  kvz::modules::PollTables([&] { return ++probes >= 3; }, [&] { ++migrations; return kvz::Ok(); }, "unused", 30, 1ms);
  EXPECT_EQ(probes, 3);
  EXPECT_EQ(migrations, 1);
}

TEST(TablePoller, GivesUpSilentlyAfterThirtyMisses) {
  int probes = 0, migrations = 0;
  kvz::modules::PollTables([&] { ++probes; return false; }, [&] { ++migrations; return kvz::Ok(); }, "unused", 30, 1ms);
  EXPECT_EQ(probes, 30);
  EXPECT_EQ(migrations, 0);
}

TEST(TablePollerDeathTest, FailedMigrationEndsTheProcess) {
  EXPECT_EXIT(kvz::modules::PollTables([] { return true; }, [] { return kvz::Status(kvz::Error("disk I/O error")); },
                                       "fail to init journal DB tables", 30, 1ms),
              testing::ExitedWithCode(1), "");
}
