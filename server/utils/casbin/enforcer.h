#pragma once
// The access-policy enforcer. The model is fixed: a request (subject,
// object, action) is allowed when some "p" rule has the same subject, a path
// pattern that matches the object and the same action. Rules are tried in
// list order and the first match decides; there are no deny rules and roles
// inherit nothing from each other.
//
// Decisions do not walk the list: the rules are indexed by subject and
// method, plain paths sit in a hash set, and only the rules whose path is a
// pattern are tried one by one. Since every rule allows, which rule matches
// first does not change the decision. The index is rebuilt on every change.
//
// The rule list is guarded by a readers-writer lock: decisions and reads take
// the read side, the memory step of loading, adding, removing and replacing
// the write side; the changes themselves run one at a time. Decisions are
// kept in a short-lived cache with a lock of its own, emptied whenever the
// rules change.
#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "utils/casbin/key_match.h"
#include "utils/casbin/rule_store.h"
#include "utils/error.h"

namespace kvz::utils::casbin {

// The model text the enforcer implements; it declares a two-place role
// relation that the matcher never consults.
extern const char* const kModelText;

class Enforcer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The store may be null: the rules then live in memory only.
  explicit Enforcer(std::shared_ptr<RuleStore> store);
  ~Enforcer();

  // Replaces the rules by the store's in one step; on failure the rules held
  // before stay in force and the error is returned.
  Status LoadPolicy();

  // The decision for (subject, object, action).
  Result<bool> Enforce(std::string_view sub, std::string_view obj, std::string_view act);

  // Adds the rules ("p", fields) as one step: false, with nothing stored,
  // when any of them is already held; the store's error when it refuses.
  Result<bool> AddPolicies(const std::vector<std::vector<std::string>>& rules);
  // Removes the "p" rules whose fields from field_index on equal the values
  // (an empty value matches anything) from the store and from memory;
  // whether any rule was removed. All-empty values remove nothing.
  Result<bool> RemoveFilteredPolicy(size_t field_index, const std::vector<std::string>& values);
  // Replaces the "p" rules whose fields from field_index on equal the values
  // by the given rules, as one step of the store and of memory: readers see
  // the old set or the new one, never a mix. `write` stores the change; when
  // it is null the store's ReplaceFilteredPolicy does. When the write fails
  // nothing changes and its error is returned. A rule given twice, or one
  // held already outside the replaced set, is refused with false.
  using ReplaceWrite = std::function<Status(const std::vector<Rule>& rules)>;
  Result<bool> ReplaceFilteredPolicy(size_t field_index, const std::vector<std::string>& values,
                                     const std::vector<std::vector<std::string>>& rules,
                                     const ReplaceWrite& write = nullptr);

  // The "p" rules, in list order.
  std::vector<std::vector<std::string>> GetPolicy() const;
  std::vector<std::vector<std::string>> GetFilteredPolicy(size_t field_index,
                                                          const std::vector<std::string>& values) const;
  bool HasPolicy(const std::vector<std::string>& rule) const;

  // Lifetime of a cached decision.
  void SetExpireTime(std::chrono::nanoseconds d);
  void SetClock(Clock clock);  // tests
  size_t CachedDecisions() const;

 private:
  struct CompiledRule {
    std::vector<std::string> fields;
    PathPattern pattern;
  };
  // Text hashing that also takes string views, so that a decision looks up
  // its subject, method and path without copying them.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
  struct MethodRules {
    TextSet literal;                         // plain paths
    std::vector<const PathPattern*> patterns;  // into rules_, in list order
  };
  // subject -> method -> rules. Appending to rules_ keeps its elements in
  // place (a deque), so added rules are indexed one by one; a removal
  // rebuilds the index.
  void Reindex();
  void IndexRule(const CompiledRule& r);
  static std::string RuleKey(const std::vector<std::string>& fields);

  static CompiledRule Compile(std::vector<std::string> fields);
  static bool FieldsMatch(const std::vector<std::string>& fields, size_t field_index,
                          const std::vector<std::string>& values);

  void ClearCache();
  bool CacheGet(const std::string& key, bool& allowed);
  void CachePut(const std::string& key, bool allowed);
  std::chrono::steady_clock::time_point Now() const;

  std::shared_ptr<RuleStore> store_;

  // Serialises the changes (store write and memory step together), so that
  // the table and the list always end in the same order; rules_mu_ is taken
  // for the memory step only, and decisions never wait for the store.
  std::mutex write_mu_;
  mutable std::shared_mutex rules_mu_;
  std::deque<CompiledRule> rules_;
  TextMap<TextMap<MethodRules>> index_;
  TextSet held_;  // RuleKey of every rule, for the duplicate checks

  mutable std::mutex cache_mu_;
  struct Cached {
    bool allowed;
    std::chrono::steady_clock::time_point at;
  };
  std::unordered_map<std::string, Cached> cache_;
  std::chrono::nanoseconds expire_{std::chrono::hours(1)};
  Clock clock_;
};

}  // namespace kvz::utils::casbin
