/*
 * Checks Group::Do from the outside. Overlapping callers of one key share a single run, a finished
 * key runs again, separate keys do not share, and an exception reaches the caller and frees the
 * key.
 */
#include "utils/singleflight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kvz::utils::singleflight {
namespace {

TEST(Singleflight, OverlappingCallersShareOneRun) {
  Group g;
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<int()> slow = [&] {
    ++runs;
    released.wait();
    return 42;
  };
  // The leader blocks inside slow until release is set, which keeps its call in flight while the
  // followers join.
  auto leader = std::async(std::launch::async, [&] { return g.Do<int>("k", slow); });
  while (g.InFlight() == 0) std::this_thread::yield();
  std::vector<std::future<std::pair<int, bool>>> followers;
  for (int i = 0; i < 8; ++i)
    followers.push_back(std::async(std::launch::async, [&] { return g.Do<int>("k", slow); }));
  // Release the call only once every caller has joined it.
  for (int i = 0; i < 30000 && g.Waiters("k") < 8; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Waiters counts only followers, so 8 means every follower joined before the release; the loop
  // above waits at most about 30 s.
  EXPECT_EQ(g.Waiters("k"), 8u);
  release.set_value();
  auto [v, shared] = leader.get();
  EXPECT_EQ(v, 42);
  for (auto& f : followers) {
    auto [fv, fshared] = f.get();
    EXPECT_EQ(fv, 42);
    EXPECT_TRUE(fshared);
  }
  // The leader reports shared because others waited on its run.
  EXPECT_TRUE(shared);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(g.InFlight(), 0u);
}

TEST(Singleflight, FinishedKeyRunsAnewAndKeysAreIndependent) {
  Group g;
  int n = 0;
  std::function<int()> count = [&] { return ++n; };
  EXPECT_EQ(g.Do<int>("a", count).first, 1);
  EXPECT_EQ(g.Do<int>("a", count).first, 2);
  EXPECT_EQ(g.Do<int>("b", count).first, 3);
  // A lone caller with nothing overlapping reports not shared.
  EXPECT_FALSE(g.Do<int>("a", count).second);
}

TEST(Singleflight, ExceptionReachesTheCallerAndFreesTheKey) {
  Group g;
  std::function<int()> boom = [] () -> int { throw std::runtime_error("boom"); };
  EXPECT_THROW(g.Do<int>("k", boom), std::runtime_error);
  // The key must be free after a throw, so the next call runs fn instead of rethrowing.
  EXPECT_EQ(g.InFlight(), 0u);
  std::function<int()> fine = [] { return 1; };
  EXPECT_EQ(g.Do<int>("k", fine).first, 1);
}

}  // namespace
}  // namespace kvz::utils::singleflight
