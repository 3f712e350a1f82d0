#include "utils/casbin/enforcer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kvz::utils::casbin {
namespace {

// A store in memory that can be told to fail.
class MemoryStore : public RuleStore {
 public:
  std::vector<Rule> rows;
  bool fail_load = false;
  bool fail_add = false;
  int loads = 0;

  Result<std::vector<Rule>> LoadPolicy() override {
    ++loads;
    if (fail_load) return Error("load failed");
    return rows;
  }
  Status AddPolicies(const std::vector<Rule>& rules) override {
    if (fail_add) return Error("add failed");
    if (rules.empty()) return Error("empty slice found");
    for (size_t i = 0; i < rules.size(); ++i) {
      for (const auto& r : rows)
        if (r == rules[i]) return Error("UNIQUE constraint failed");
      for (size_t j = 0; j < i; ++j)
        if (rules[j] == rules[i]) return Error("UNIQUE constraint failed");
    }
    rows.insert(rows.end(), rules.begin(), rules.end());
    return Ok();
  }
  Status RemoveFilteredPolicy(const std::string& ptype, size_t idx, const std::vector<std::string>& values) override {
    std::erase_if(rows, [&](const Rule& r) {
      if (r.ptype != ptype) return false;
      for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty()) continue;
        if (idx + i >= r.fields.size() || r.fields[idx + i] != values[i]) return false;
      }
      return true;
    });
    return Ok();
  }
  Status ReplaceFilteredPolicy(const std::string& ptype, size_t idx, const std::vector<std::string>& values,
                               const std::vector<Rule>& rules) override {
    if (fail_add) return Error("add failed");
    auto keep = rows;
    (void)RemoveFilteredPolicy(ptype, idx, values);
    if (rules.empty()) return Ok();
    if (auto st = AddPolicies(rules); !st) {
      rows = keep;
      return st;
    }
    return Ok();
  }
};

Rule P(std::string sub, std::string obj, std::string act) { return Rule{"p", {sub, obj, act}}; }

bool Allowed(Enforcer& e, std::string_view s, std::string_view o, std::string_view a) {
  auto r = e.Enforce(s, o, a);
  EXPECT_TRUE(r.ok());
  return r.ok() && r.value();
}

TEST(Enforcer, Decisions) {
  auto store = std::make_shared<MemoryStore>();
  store->rows = {P("888", "/api/getApiList", "POST"), P("888", "/user/:id", "GET"),
                 P("9528", "/files/*", "GET"), Rule{"g", {"a", "b"}}};
  Enforcer e(store);
  ASSERT_TRUE(e.LoadPolicy().ok());
  struct { const char *sub, *obj, *act; bool want; } cases[] = {
      {"888", "/api/getApiList", "POST", true},
      {"888", "/api/getApiList", "GET", false},
      {"8881", "/api/getApiList", "POST", false},
      {"88", "/api/getApiList", "POST", false},
      {"888", "/api/getApiList", "post", false},
      {"888", "/user/7", "GET", true},
      {"888", "/user/7/x", "GET", false},
      {"9528", "/files/a/b", "GET", true},
      {"888", "/files/a/b", "GET", false},
      {"a", "b", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Allowed(e, c.sub, c.obj, c.act), c.want) << c.sub << " " << c.obj << " " << c.act;
  // Only "p" rows become rules.
  EXPECT_EQ(e.GetPolicy().size(), 3u);
}

TEST(Enforcer, ShortAndBadRulesDoNotSpoilLaterOnes) {
  auto store = std::make_shared<MemoryStore>();
  store->rows = {Rule{"p", {"1", "/a"}}, P("1", "/bad(", "GET"), P("1", "/a", "GET")};
  Enforcer e(store);
  ASSERT_TRUE(e.LoadPolicy().ok());
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));
  EXPECT_FALSE(Allowed(e, "1", "/bad(", "GET"));
}

TEST(Enforcer, FailedLoadKeepsRulesAndReloadShowsNewRows) {
  auto store = std::make_shared<MemoryStore>();
  store->rows = {P("1", "/a", "GET")};
  Enforcer e(store);
  ASSERT_TRUE(e.LoadPolicy().ok());
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));
  // A row written behind the enforcer's back counts only after a reload.
  store->rows.push_back(P("1", "/b", "GET"));
  EXPECT_FALSE(Allowed(e, "1", "/b", "GET"));
  store->fail_load = true;
  EXPECT_FALSE(e.LoadPolicy().ok());
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));
  store->fail_load = false;
  ASSERT_TRUE(e.LoadPolicy().ok());
  EXPECT_TRUE(Allowed(e, "1", "/b", "GET"));
}

TEST(Enforcer, AddAndRemove) {
  auto store = std::make_shared<MemoryStore>();
  Enforcer e(store);
  ASSERT_TRUE(e.LoadPolicy().ok());
  EXPECT_FALSE(Allowed(e, "7", "/x", "POST"));
  auto added = e.AddPolicies({{"7", "/x", "POST"}, {"7", "/y", "GET"}});
  ASSERT_TRUE(added.ok());
  EXPECT_TRUE(added.value());
  // The decision cache must not keep the earlier denial.
  EXPECT_TRUE(Allowed(e, "7", "/x", "POST"));
  EXPECT_EQ(store->rows.size(), 2u);

  // One rule already held: nothing of the list is stored.
  auto again = e.AddPolicies({{"7", "/z", "GET"}, {"7", "/x", "POST"}});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value());
  EXPECT_FALSE(e.HasPolicy({"7", "/z", "GET"}));
  EXPECT_EQ(store->rows.size(), 2u);

  // A duplicate inside the list: the store refuses it all.
  auto dup = e.AddPolicies({{"7", "/w", "GET"}, {"7", "/w", "GET"}});
  EXPECT_FALSE(dup.ok());
  EXPECT_FALSE(e.HasPolicy({"7", "/w", "GET"}));
  EXPECT_FALSE(e.AddPolicies({}).ok());

  EXPECT_EQ(e.GetFilteredPolicy(0, {"7"}).size(), 2u);
  EXPECT_EQ(e.GetFilteredPolicy(1, {"/x", "POST"}).size(), 1u);

  auto none = e.RemoveFilteredPolicy(0, {""});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  auto removed = e.RemoveFilteredPolicy(1, {"/x", ""});
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value());
  EXPECT_FALSE(Allowed(e, "7", "/x", "POST"));
  EXPECT_TRUE(Allowed(e, "7", "/y", "GET"));
  EXPECT_EQ(store->rows.size(), 1u);
  auto missing = e.RemoveFilteredPolicy(0, {"8"});
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
}

TEST(Enforcer, DecisionCacheExpiresAndIsBounded) {
  Enforcer e(nullptr);
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  e.SetClock([&] { return t; });
  e.SetExpireTime(std::chrono::nanoseconds(3600));
  ASSERT_TRUE(e.AddPolicies({{"1", "/a", "GET"}}).ok());
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));
  EXPECT_EQ(e.CachedDecisions(), 1u);
  t += std::chrono::nanoseconds(3600);
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));  // expired entry replaced
  EXPECT_EQ(e.CachedDecisions(), 1u);
  for (int i = 0; i < 10000; ++i) (void)e.Enforce("1", "/p/" + std::to_string(i), "GET");
  EXPECT_LE(e.CachedDecisions(), 4096u);
}

TEST(Enforcer, ConcurrentDecisionsAndReloads) {
  auto store = std::make_shared<MemoryStore>();
  for (int i = 0; i < 100; ++i) store->rows.push_back(P("888", "/r/" + std::to_string(i) + "/*", "POST"));
  Enforcer e(store);
  ASSERT_TRUE(e.LoadPolicy().ok());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        auto r = e.Enforce("888", "/r/99/x", "POST");
        if (!r.ok() || !r.value()) ++wrong;
      }
    });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(e.LoadPolicy().ok());
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kvz::utils::casbin
