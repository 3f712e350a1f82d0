/*
 * Exercises Cron on a FakeClock and the named timer registry. Cron runs jobs on a thread of its
 * own, so each test first waits until that thread has placed every entry (WaitScheduled). It then
 * moves the fake clock and polls in real time with WaitFor until the expected runs have happened.
 * Short real sleeps give the thread a chance to run a job it should not. The fixture fixes TZ to
 * UTC and starts the clock at a known midnight, so expected times can be written as UTC texts.
 */
#include "utils/timer/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "utils/time.h"

namespace {

using namespace std::chrono_literals;
using kvz::timer::Cron;
using kvz::timer::FakeClock;
using kvz::timer::TimePoint;

// The result is dereferenced without a check, so only well-formed texts may be passed here.
TimePoint At(const char* rfc3339) { return kvz::Time::ParseRFC3339(rfc3339)->System(); }

// Waits up to two seconds of real time for the counter to reach n.
bool WaitFor(const std::atomic<int>& counter, int n) {
  // Polls every millisecond, at most 2000 times, and stops early as soon as the counter reaches n.
  for (int i = 0; i < 2000 && counter.load() < n; ++i) std::this_thread::sleep_for(1ms);
  return counter.load() >= n;
}

// Waits until the scheduler's thread has placed every entry on the clock, so
// that moving the clock afterwards is seen as time passing.
void WaitScheduled(const Cron& c) {
  // An entry whose next time is still the zero time point has not yet been placed by the
  // scheduler's thread.
  auto placed = [&] {
    for (const auto& e : c.Entries())
      if (e.next == TimePoint{}) return false;
    return true;
  };
  for (int i = 0; i < 2000 && !placed(); ++i) std::this_thread::sleep_for(1ms);
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    clock = std::make_shared<FakeClock>(At("2026-01-01T00:00:00Z"));
  }
  std::shared_ptr<FakeClock> clock;
};

TEST_F(TimerTest, SchedulerRunsJobsAtTheirTimesOnAFakeClock) {
  Cron c({kvz::timer::WithSeconds(), kvz::timer::WithClock(clock)});
  std::atomic<int> runs{0};
  auto id = c.AddFunc("*/10 * * * * *", [&] { ++runs; });
  ASSERT_TRUE(id.ok());
  // Entry ids start at 1.
  EXPECT_EQ(*id, 1);
  c.Start();
  EXPECT_TRUE(c.Running());
  WaitScheduled(c);
  EXPECT_EQ(c.Entries()[0].next, At("2026-01-01T00:00:10Z"));

  // At 00:00:09 nothing is due yet; the 30 ms real sleep would let a premature run show up.
  clock->Advance(9s);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs.load(), 0);

  // The clock reaches 00:00:10 exactly, which is the activation time.
  clock->Advance(1s);
  ASSERT_TRUE(WaitFor(runs, 1));
  // The prev time is written separately from the run itself, so it is polled for rather than read
  // at once.
  for (int i = 0; i < 1000 && c.Entries()[0].prev == TimePoint{}; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(c.Entries()[0].prev, At("2026-01-01T00:00:10Z"));
  EXPECT_EQ(c.Entries()[0].next, At("2026-01-01T00:00:20Z"));

  // A job added while running gets its next time at once.
  std::atomic<int> other{0};
  auto id2 = c.AddFunc("@every 1m", [&] { ++other; });
  ASSERT_TRUE(id2.ok());
  EXPECT_EQ(*id2, 2);
  // "@every 1m" counts from the clock's current time, 00:00:10, so its first activation is
  // 00:01:10.
  EXPECT_EQ(c.Entries()[1].next, At("2026-01-01T00:01:10Z"));

  c.Stop();
  EXPECT_FALSE(c.Running());
  // Five minutes pass on the fake clock while the scheduler is stopped, and neither job runs.
  clock->Advance(5min);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(other.load(), 0);

  // Started again, schedules count from the new now; a removed entry is gone.
  c.Remove(2);
  // Removing an id that does not exist is ignored.
  c.Remove(99);
  c.Start();
  WaitScheduled(c);
  clock->Advance(10s);
  ASSERT_TRUE(WaitFor(runs, 2));
  EXPECT_EQ(other.load(), 0);
  ASSERT_EQ(c.Entries().size(), 1u);
  c.Stop();
}

// A six-field text in a five-field scheduler fails. The failed add uses up no id, so the next
// successful add still gets 1.
TEST_F(TimerTest, ParseErrorGivesNoEntryAndUsesNoId) {
  Cron c({kvz::timer::WithClock(clock)});
  auto bad = c.AddFunc("0 0 3 * * *", [] {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "expected exactly 5 fields, found 6: [0 0 3 * * *]");
  auto good = c.AddFunc("@daily", [] {});
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 1);
  EXPECT_EQ(c.Entries().size(), 1u);
}

// The job counts its run before throwing; the scheduler survives the exception and can still be
// stopped.
TEST_F(TimerTest, ThrowingJobDoesNotEndTheProcess) {
  Cron c({kvz::timer::WithClock(clock)});
  std::atomic<int> runs{0};
  ASSERT_TRUE(c.AddFunc("* * * * *", [&] { ++runs; throw std::runtime_error("boom"); }).ok());
  c.Start();
  WaitScheduled(c);
  clock->Advance(1min);
  ASSERT_TRUE(WaitFor(runs, 1));
  c.Stop();
}

TEST_F(TimerTest, RegistryByName) {
  auto t = kvz::timer::NewTimerTask();
  EXPECT_EQ(t->FindCron("ClearDB"), nullptr);
  // Unknown names are ignored.
  t->StartTask("nope");
  t->StopTask("nope");
  t->Remove("nope", 1);
  t->Clear("nope");

  std::atomic<int> runs{0};
  // The options given on the first add for a name create its scheduler: six fields and the fake
  // clock.
  auto id = t->AddTaskByFunc("ClearDB", "0 0 3 * * *", [&] { ++runs; },
                             {kvz::timer::WithSeconds(), kvz::timer::WithClock(clock)});
  ASSERT_TRUE(id.ok()) << id.error().text();
  EXPECT_EQ(*id, 1);
  auto cron = t->FindCron("ClearDB");
  ASSERT_NE(cron, nullptr);
  EXPECT_TRUE(cron->Running());
  EXPECT_TRUE(cron->WithSeconds());

  // The existing scheduler keeps its six-field form; options given now are not applied.
  auto second = t->AddTaskByFunc("ClearDB", "@daily", [&] { ++runs; });
  // "@daily" is accepted whether or not the scheduler uses six fields.
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 2);
  // A five-field text now fails, because the scheduler keeps six fields; the entry count stays at
  // two.
  auto five = t->AddTaskByFunc("ClearDB", "0 3 * * *", [] {});
  ASSERT_FALSE(five.ok());
  EXPECT_EQ(cron->Entries().size(), 2u);

  WaitScheduled(*cron);
  // Set jumps straight to 03:00:00, the first entry's activation; the daily entry is not due until
  // the next midnight.
  clock->Set(At("2026-01-01T03:00:00Z"));
  ASSERT_TRUE(WaitFor(runs, 1));  // 03:00:00; the daily entry waits for the next midnight
  t->StopTask("ClearDB");
  EXPECT_FALSE(cron->Running());
  t->StartTask("ClearDB");
  EXPECT_TRUE(cron->Running());
  // Removing id 1 leaves only the daily entry.
  t->Remove("ClearDB", 1);
  EXPECT_EQ(cron->Entries().size(), 1u);

  t->Close();
  EXPECT_FALSE(cron->Running());
  // After Close the same Cron is still registered under the name.
  EXPECT_EQ(t->FindCron("ClearDB"), cron);  // the name stays

  t->Clear("ClearDB");
  EXPECT_EQ(t->FindCron("ClearDB"), nullptr);
  // A new scheduler with the options now given.
  auto again = t->AddTaskByFunc("ClearDB", "0 3 * * *", [] {}, {kvz::timer::WithClock(clock)});
  // After Clear the name gets a fresh scheduler created with the new options, and its ids start
  // again at 1.
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(*again, 1);
  EXPECT_FALSE(t->FindCron("ClearDB")->WithSeconds());
  t->Close();
}

// A failed add still creates and starts the scheduler for a new name, leaving it with no entries.
TEST_F(TimerTest, FailedAddStillStartsANewScheduler) {
  auto t = kvz::timer::NewTimerTask();
  auto id = t->AddTaskByFunc("x", "not a spec", [] {}, {kvz::timer::WithClock(clock)});
  ASSERT_FALSE(id.ok());
  auto cron = t->FindCron("x");
  ASSERT_NE(cron, nullptr);
  EXPECT_TRUE(cron->Running());
  EXPECT_TRUE(cron->Entries().empty());

  // Both WithSeconds variants make a new name's scheduler accept six-field texts.
  auto j = t->AddTaskByJobWithSeconds("y", "*/5 * * * * *", kvz::timer::FuncJob([] {}), {kvz::timer::WithClock(clock)});
  ASSERT_TRUE(j.ok()) << j.error().text();
  EXPECT_TRUE(t->FindCron("y")->WithSeconds());
  auto f = t->AddTaskByFuncWhithSecond("z", "*/5 * * * * *", [] {}, {kvz::timer::WithClock(clock)});
  ASSERT_TRUE(f.ok()) << f.error().text();
  t->Close();
}

}  // namespace
