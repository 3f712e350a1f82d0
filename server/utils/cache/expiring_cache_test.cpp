/*
 * Checks the expiring cache against a clock that the test moves by hand. Entries expire once their
 * lifetime has fully passed, and a zero default lifetime keeps them. Increments keep the expiry
 * and need a live integer, and writes sweep out expired entries. Reset empties the cache and sets
 * a new default lifetime, and increments from many threads lose no update.
 */
#include "utils/cache/expiring_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvz::utils::cache {
namespace {

using namespace std::chrono_literals;

// Each reading returns t, so a test moves time by adding to t. The clock captures this, so clk is
// declared before the cache in each test and outlives it.
struct FakeClock {
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point{} + 1h;
  Cache::Clock fn() { return [this] { return t; }; }
};

TEST(ExpiringCache, DefaultAndOwnLifetimes) {
  FakeClock clk;
  Cache c(10s);
  c.SetClock(clk.fn());
  c.SetDefault("tok", std::monostate{});
  c.Set("short", int64_t{1}, 2s);
  c.Set("forever", std::string("x"), kNoExpiration);
  EXPECT_TRUE(c.Get("tok"));
  clk.t += 2s;
  EXPECT_FALSE(c.Get("short"));  // expires exactly at its lifetime
  EXPECT_TRUE(c.Get("tok"));
  // tok used the 10s default lifetime, which has now fully passed (2s plus 8s), while the entry
  // stored with kNoExpiration remains.
  clk.t += 8s;
  EXPECT_FALSE(c.Get("tok"));
  EXPECT_EQ(std::get<std::string>(*c.Get("forever")), "x");
  EXPECT_EQ(c.ItemCount(), 1u);  // expired entries were dropped on lookup
}

TEST(ExpiringCache, ZeroDefaultLifetimeKeepsEntries) {
  FakeClock clk;
  // A zero default lifetime means an entry set with the default never expires, even a thousand
  // hours later.
  Cache c(0s);
  c.SetClock(clk.fn());
  c.SetDefault("k", std::monostate{});
  clk.t += 1000h;
  EXPECT_TRUE(c.Get("k"));
}

TEST(ExpiringCache, IncrementKeepsExpiryAndNeedsALiveInteger) {
  FakeClock clk;
  Cache c(1h);
  c.SetClock(clk.fn());
  // Incrementing a key that is absent fails instead of starting from zero.
  EXPECT_FALSE(c.Increment("ip", 1).ok());
  EXPECT_FALSE(c.Get("ip"));  // a failed increment stores nothing
  c.Set("ip", int64_t{1}, 5s);
  clk.t += 4s;
  auto v = c.Increment("ip", 1);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value(), 2);
  clk.t += 1s;  // the increment did not renew the lifetime
  EXPECT_FALSE(c.Get("ip"));
  EXPECT_FALSE(c.Increment("ip", 1).ok());
  c.SetDefault("text", std::string("a"));
  // A live entry that holds text cannot be incremented either.
  EXPECT_FALSE(c.Increment("text", 1).ok());
}

TEST(ExpiringCache, WritesSweepExpiredEntries) {
  FakeClock clk;
  Cache c(1s);
  c.SetClock(clk.fn());
  // The 1000 old entries are never looked up again; they leave only because the write of new
  // sweeps out entries whose 1s lifetime has passed.
  for (int i = 0; i < 1000; ++i) c.SetDefault("old" + std::to_string(i), std::monostate{});
  clk.t += 2min;
  c.SetDefault("new", std::monostate{});
  EXPECT_EQ(c.ItemCount(), 1u);
}

TEST(ExpiringCache, ResetEmptiesAndSetsLifetime) {
  Cache c(1s);
  c.SetDefault("a", std::monostate{});
  c.Reset(7 * 24h);
  EXPECT_FALSE(c.Get("a"));
  EXPECT_EQ(c.DefaultLifetime(), std::chrono::nanoseconds(7 * 24h));
}

TEST(ExpiringCache, ConcurrentIncrementsAreAtomic) {
  Cache c(1h);
  c.SetDefault("n", int64_t{0});
  std::vector<std::thread> ts;
  // Eight threads of 1000 increments each must reach exactly 8000; a lost read-modify-write would
  // leave a lower count.
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) (void)c.Increment("n", 1);
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(std::get<int64_t>(*c.Get("n")), 8000);
}

}  // namespace
}  // namespace kvz::utils::cache
