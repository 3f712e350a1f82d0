/*
 * Tests the enforcer against an in-memory store that mimics a table with a uniqueness rule and can
 * be told to fail. They cover decisions, short and broken rules, failed and repeated loads,
 * adding, filtering and removing, and decision cache expiry and bounds. They also cover decisions
 * racing with reloads, and random rule sets whose indexed decisions must equal a plain walk over
 * the list after each kind of change.
 */
#include "utils/casbin/enforcer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

namespace kvz::utils::casbin {
namespace {

// A store in memory that can be told to fail.
class MemoryStore : public RuleStore {
 public:
  std::vector<Rule> rows;
  // fail_load makes LoadPolicy return an error; fail_add does the same for AddPolicies and
  // ReplaceFilteredPolicy.
  bool fail_load = false;
  bool fail_add = false;
  // Counts every LoadPolicy call, including the ones that fail.
  int loads = 0;

  Result<std::vector<Rule>> LoadPolicy() override {
    ++loads;
    if (fail_load) return Error("load failed");
    return rows;
  }
  // Every new row is checked, both against stored rows and against earlier rows in the same call,
  // before anything is inserted. A refused call therefore stores nothing, and an empty list is
  // refused as well.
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
  // Uses the same filter as the enforcer's FieldsMatch, limited to one ptype; empty values match
  // anything, and the call always succeeds.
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
    // The rows are copied first, so a failed add can restore them and the replacement happens
    // entirely or not at all.
    auto keep = rows;
    (void)RemoveFilteredPolicy(ptype, idx, values);
    // An empty replacement only removes, since AddPolicies refuses an empty list.
    if (rules.empty()) return Ok();
    if (auto st = AddPolicies(rules); !st) {
      rows = keep;
      return st;
    }
    return Ok();
  }
};

Rule P(std::string sub, std::string obj, std::string act) { return Rule{"p", {sub, obj, act}}; }

// An error counts as a denial, after being reported as a test failure.
bool Allowed(Enforcer& e, std::string_view s, std::string_view o, std::string_view a) {
  auto r = e.Enforce(s, o, a);
  EXPECT_TRUE(r.ok());
  return r.ok() && r.value();
}

TEST(Enforcer, Decisions) {
  auto store = std::make_shared<MemoryStore>();
  // The "g" row must be ignored by both decisions and GetPolicy.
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
  // The first rule lacks a method and the second has a broken pattern; neither may stop the third
  // from allowing "/a".
  store->rows = {Rule{"p", {"1", "/a"}}, P("1", "/bad(", "GET"), P("1", "/a", "GET")};
  Enforcer e(store);
  ASSERT_TRUE(e.LoadPolicy().ok());
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));
  // The broken rule allows nothing, not even a request for its own path text.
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
  // The failed reload reports its error, and the rules already loaded keep deciding.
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
  // The store refuses an empty list, and the enforcer passes that error on.
  EXPECT_FALSE(e.AddPolicies({}).ok());

  // From field 0, "7" matches both rules; from field 1, {"/x","POST"} matches only the first.
  EXPECT_EQ(e.GetFilteredPolicy(0, {"7"}).size(), 2u);
  EXPECT_EQ(e.GetFilteredPolicy(1, {"/x", "POST"}).size(), 1u);

  // All-empty values remove nothing and report false.
  auto none = e.RemoveFilteredPolicy(0, {""});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  // The empty method acts as a wildcard, so only the path "/x" decides.
  auto removed = e.RemoveFilteredPolicy(1, {"/x", ""});
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value());
  EXPECT_FALSE(Allowed(e, "7", "/x", "POST"));
  EXPECT_TRUE(Allowed(e, "7", "/y", "GET"));
  EXPECT_EQ(store->rows.size(), 1u);
  // A filter that matches nothing is not an error, only false.
  auto missing = e.RemoveFilteredPolicy(0, {"8"});
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
}

TEST(Enforcer, DecisionCacheExpiresAndIsBounded) {
  Enforcer e(nullptr);
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  e.SetClock([&] { return t; });
  // A cached decision lives 3600ns on a clock that only this test moves.
  e.SetExpireTime(std::chrono::nanoseconds(3600));
  ASSERT_TRUE(e.AddPolicies({{"1", "/a", "GET"}}).ok());
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));
  EXPECT_EQ(e.CachedDecisions(), 1u);
  // The age has now reached exactly the lifetime, so the entry counts as expired; the new decision
  // takes its slot and the count stays 1.
  t += std::chrono::nanoseconds(3600);
  EXPECT_TRUE(Allowed(e, "1", "/a", "GET"));  // expired entry replaced
  EXPECT_EQ(e.CachedDecisions(), 1u);
  // 10000 distinct paths all miss, so the 4096 bound has to take effect.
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


// The decision a plain walk over the list gives, rule by rule.
bool ReferenceDecision(const std::vector<std::vector<std::string>>& rules, const std::string& sub,
                       const std::string& obj, const std::string& act) {
  for (const auto& r : rules)
    if (r.size() >= 3 && r[0] == sub && r[2] == act && KeyMatch2(obj, r[1])) return true;
  return false;
}

// Random rule sets of plain paths, "/*" rests, ":name" segments, paths with
// expression characters and broken patterns, checked against the plain walk
// after loading and after each kind of change.
TEST(Enforcer, IndexedDecisionsEqualPlainWalk) {
  // A fixed seed makes every run, and every failure, repeat exactly.
  std::mt19937 rng(20261215);
  // Picks a uniform element; the vector must not be empty.
  auto pick = [&](const auto& v) -> const auto& { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  const std::vector<std::string> subs = {"888", "9528", "1", "88"};
  const std::vector<std::string> acts = {"GET", "POST", "PUT", "DELETE"};
  const std::vector<std::string> segs = {"api", "user", "v1.0", "getList", "a", "b", "x-y", "日志", "7"};
  auto seg = [&] { return pick(segs); };
  auto rule_path = [&]() -> std::string {
    // Cases 6 to 9 fall to the default, so 4 in 10 paths are plain two-segment paths.
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0: return "/" + seg() + "/*";
      case 1: return "/" + seg() + "/:id";
      case 2: return "/" + seg() + "/:id/" + seg();
      case 3: return "/*";
      case 4: return "/" + seg() + "/" + seg() + "(";  // does not compile: never matches
      // A "+" puts an expression character into an otherwise plain path.
      case 5: return "/" + seg() + "+/" + seg();
      default: return "/" + seg() + "/" + seg();
    }
  };
  auto request_path = [&](const std::vector<std::vector<std::string>>& rules) -> std::string {
    // Starting from a held rule's path makes matches likely. The cases then fill or empty ":id",
    // expand "*", alter a dot, add a trailing slash or append a byte that is not valid UTF-8.
    std::string p = rules.empty() ? "/a/b" : pick(rules)[1];
    switch (std::uniform_int_distribution<int>(0, 8)(rng)) {
      case 0: return "/" + seg() + "/" + seg();
      case 1: if (auto at = p.find(":id"); at != std::string::npos) p.replace(at, 3, seg()); return p;
      case 2: if (auto at = p.find(":id"); at != std::string::npos) p.replace(at, 3, ""); return p;
      case 3: if (auto at = p.find('*'); at != std::string::npos) p.replace(at, 1, seg() + "/" + seg()); return p;
      case 4: if (auto at = p.find('.'); at != std::string::npos) p[at] = 'X'; return p;
      case 5: return p + "/";
      case 6: return p + "\xff";
      default: return p;
    }
  };
  auto random_rules = [&](size_t n) {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i < n; ++i) out.push_back({pick(subs), rule_path(), pick(acts)});
    return out;
  };
  for (int round = 0; round < 40; ++round) {
    auto store = std::make_shared<MemoryStore>();
    std::set<std::vector<std::string>> seen;
    // The set keeps each rule once in the store and also records which rules count as new for the
    // add step.
    for (auto& r : random_rules(std::uniform_int_distribution<size_t>(0, 60)(rng)))
      if (seen.insert(r).second) store->rows.push_back(Rule{"p", r});
    // Every fifth round adds a two-field rule, which the index must skip while the plain walk
    // ignores it too.
    if (round % 5 == 0) store->rows.push_back(Rule{"p", {"888", "/short"}});
    Enforcer e(store);
    e.SetExpireTime(std::chrono::nanoseconds(0));  // the index decides, not the cache
    ASSERT_TRUE(e.LoadPolicy().ok());
    // Random requests are compared first, then each held rule's own triple; every rule, short ones
    // included, must also be reported by HasPolicy.
    auto check = [&](const char* step) {
      auto rules = e.GetPolicy();
      for (int k = 0; k < 60; ++k) {
        std::string sub = pick(subs), act = pick(acts), obj = request_path(rules);
        ASSERT_EQ(Allowed(e, sub, obj, act), ReferenceDecision(rules, sub, obj, act))
            << step << " round " << round << ": " << sub << " " << obj << " " << act;
      }
      for (const auto& r : rules) {
        EXPECT_TRUE(e.HasPolicy(r));
        if (r.size() >= 3) {
          ASSERT_EQ(Allowed(e, r[0], r[1], r[2]), ReferenceDecision(rules, r[0], r[1], r[2])) << r[1];
        }
      }
    };
    check("load");
    auto added = random_rules(5);
    std::vector<std::vector<std::string>> fresh;
    for (auto& r : added)
      if (seen.insert(r).second) fresh.push_back(r);
    // Only rules not seen before are added, so AddPolicies must return true; an empty list is
    // skipped because the store refuses it.
    if (!fresh.empty()) {
      ASSERT_TRUE(e.AddPolicies(fresh).value());
    }
    check("add");
    // The subject may have no rules left, so only success is checked, not whether anything was
    // removed.
    ASSERT_TRUE(e.RemoveFilteredPolicy(0, {pick(subs)}).ok());
    check("remove");
    std::string sub = pick(subs);
    std::vector<std::vector<std::string>> repl;
    for (auto& r : random_rules(8)) {
      // All replacements share the filtered subject, so any of them already held lies inside the
      // replaced set. With duplicates dropped, the replace has to succeed.
      r[0] = sub;
      if (std::find(repl.begin(), repl.end(), r) == repl.end()) repl.push_back(r);
    }
    ASSERT_TRUE(e.ReplaceFilteredPolicy(0, {sub}, repl).value());
    check("replace");
  }
}

}  // namespace
}  // namespace kvz::utils::casbin
