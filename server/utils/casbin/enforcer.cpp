/*
 * Implements the enforcer declared in the header. Rules are compiled into their fields plus a
 * PathPattern built from the path field, kept in a deque, and indexed by subject and method into a
 * set of plain paths and a list of pattern pointers. Enforce works under the shared side of
 * rules_mu_, trying the decision cache before the index and storing the outcome after. Each change
 * takes write_mu_, writes the store first and only then takes rules_mu_ exclusively to change the
 * list and index, so a store failure leaves memory untouched. Every change that succeeds empties
 * the decision cache.
 */
#include "utils/casbin/enforcer.h"

#include <algorithm>

namespace kvz::utils::casbin {

const char* const kModelText = R"([request_definition]
r = sub, obj, act

[policy_definition]
p = sub, obj, act

[role_definition]
g = _, _

[policy_effect]
e = some(where (p.eft == allow))

[matchers]
m = r.sub == p.sub && keyMatch2(r.obj,p.obj) && r.act == p.act
)";

namespace {

// Decisions live only microseconds, but every distinct path makes one; past
// this many the expired ones are dropped, and if that is not enough the
// whole cache, so outside input cannot grow it without bound.
constexpr size_t kMaxCachedDecisions = 4096;

// Subject and object carry their lengths, so their boundaries cannot shift: sub "ab", obj "c"
// gives "2:ab1:c" while sub "a", obj "bc" gives "1:a2:bc". The action comes last and needs no
// prefix; ("888", "/x", "GET") gives "3:8882:/xGET".
std::string CacheKey(std::string_view sub, std::string_view obj, std::string_view act) {
  std::string k;
  // The extra 16 leaves room for the two decimal lengths and their colons.
  k.reserve(sub.size() + obj.size() + act.size() + 16);
  k += std::to_string(sub.size());
  k += ':';
  k += sub;
  k += std::to_string(obj.size());
  k += ':';
  k += obj;
  k += act;
  return k;
}

}  // namespace

Enforcer::Enforcer(std::shared_ptr<RuleStore> store) : store_(std::move(store)) {}
Enforcer::~Enforcer() = default;

Enforcer::CompiledRule Enforcer::Compile(std::vector<std::string> fields) {
  // The path is field 1; a rule with fewer fields gets a pattern built from the empty string, and
  // IndexRule never indexes such a rule anyway.
  std::string pattern = fields.size() > 1 ? fields[1] : std::string();
  return CompiledRule{std::move(fields), PathPattern(pattern)};
}

// An empty value matches anything, and a value that falls past the end of the fields fails. For
// example, fields {"7","/x","POST"} with field_index 1 and values {"/x",""} match. All-empty
// values match every rule, which is why the removal and replace methods refuse them first.
bool Enforcer::FieldsMatch(const std::vector<std::string>& fields, size_t field_index,
                           const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    size_t at = field_index + i;
    if (at >= fields.size() || fields[at] != values[i]) return false;
  }
  return true;
}

Status Enforcer::LoadPolicy() {
  std::lock_guard w(write_mu_);
  std::deque<CompiledRule> fresh;
  if (store_) {
    auto loaded = store_->LoadPolicy();
    // The store is read before memory is touched, so a failed load returns with the rules held
    // before still in force.
    if (!loaded) return loaded.error();
    for (auto& r : loaded.value())
      if (r.ptype == "p") fresh.push_back(Compile(std::move(r.fields)));
  }
  // The index is built before the swap, outside the lock, so that decisions
  // do not wait while a large list is indexed; swapping keeps the elements
  // where they are.
  Enforcer staged(nullptr);
  // A storeless Enforcer serves as scratch space so that Reindex can be reused. Its index points
  // into staged.rules_, and those pointers stay valid after the deques are swapped into this
  // object.
  staged.rules_.swap(fresh);
  staged.Reindex();
  std::unique_lock lk(rules_mu_);
  rules_.swap(staged.rules_);
  index_.swap(staged.index_);
  held_.swap(staged.held_);
  // The cache is emptied while the exclusive lock is still held. Enforce keeps the shared lock
  // through CachePut, so no decision made under the old rules can be stored after this point.
  // Locals are destroyed in reverse order, so lk is released before staged, which now holds the
  // old list and index, is freed.
  ClearCache();
  return Ok();
}

Result<bool> Enforcer::Enforce(std::string_view sub, std::string_view obj, std::string_view act) {
  // The key is built before the lock is taken, keeping that work out of the shared section.
  std::string key = CacheKey(sub, obj, act);
  std::shared_lock lk(rules_mu_);
  bool allowed = false;
  // The shared lock is held from the cache lookup through CachePut, so a rule change cannot empty
  // the cache between computing a decision and storing it.
  if (CacheGet(key, allowed)) return allowed;
  if (auto s = index_.find(sub); s != index_.end()) {
    if (auto m = s->second.find(act); m != s->second.end()) {
      const MethodRules& mr = m->second;
      // A plain path is a single hash lookup; patterns are tried only if it misses, in list order,
      // stopping at the first that matches. A subject or method with no rules leaves the decision
      // false.
      allowed = mr.literal.find(obj) != mr.literal.end();
      for (size_t i = 0; !allowed && i < mr.patterns.size(); ++i) allowed = mr.patterns[i]->Match(obj);
    }
  }
  CachePut(key, allowed);
  return allowed;
}

// Every field is length-prefixed, so {"a","bc"} gives "1:a2:bc" and {"ab","c"} gives "2:ab1:c".
// The field count also shows, so a two-field rule never collides with a three-field one.
std::string Enforcer::RuleKey(const std::vector<std::string>& fields) {
  std::string k;
  for (const auto& f : fields) {
    k += std::to_string(f.size());
    k += ':';
    k += f;
  }
  return k;
}

void Enforcer::Reindex() {
  // A full rebuild is needed after any erase, because removing from the middle of a deque moves
  // elements and leaves the stored pattern pointers stale.
  index_.clear();
  held_.clear();
  held_.reserve(rules_.size());
  for (const auto& r : rules_) IndexRule(r);
}

void Enforcer::IndexRule(const CompiledRule& r) {
  // Short rules still enter held_, so HasPolicy and the duplicate checks see them even though they
  // are never indexed.
  held_.insert(RuleKey(r.fields));
  // A rule stored without a path or method has fewer fields and can match
  // no request; it is passed over rather than spoiling the decision.
  if (r.fields.size() < 3) return;
  MethodRules& mr = index_[r.fields[0]][r.fields[2]];
  // A pattern that is not Valid is left out of the index, so it allows nothing. Each pointer
  // refers to the rule inside rules_, which must keep that element in place.
  if (r.pattern.Literal()) mr.literal.insert(r.fields[1]);
  else if (r.pattern.Valid()) mr.patterns.push_back(&r.pattern);
}

Result<bool> Enforcer::AddPolicies(const std::vector<std::vector<std::string>>& rules) {
  std::lock_guard w(write_mu_);
  {
    // Only changes alter the list, and they wait for write_mu_: what is read
    // here still holds when the memory step runs.
    std::shared_lock lk(rules_mu_);
    // One held rule refuses the whole list with false, before the store is written.
    for (const auto& nr : rules)
      if (held_.count(RuleKey(nr))) return false;
  }
  if (store_) {
    std::vector<Rule> rows;
    rows.reserve(rules.size());
    for (const auto& nr : rules) rows.push_back(Rule{"p", nr});
    // A duplicate inside the list itself is not caught above, and here only the store can refuse
    // it.
    if (auto st = store_->AddPolicies(rows); !st) return st.error();
  }
  std::vector<CompiledRule> compiled;
  compiled.reserve(rules.size());
  for (const auto& nr : rules) compiled.push_back(Compile(nr));
  std::unique_lock lk(rules_mu_);
  // Appending to a deque leaves existing elements where they are, so the pointers already in the
  // index stay valid and only the new rules need indexing.
  for (auto& c : compiled) {
    rules_.push_back(std::move(c));
    IndexRule(rules_.back());
  }
  ClearCache();
  return true;
}

Result<bool> Enforcer::RemoveFilteredPolicy(size_t field_index, const std::vector<std::string>& values) {
  bool any_value = std::any_of(values.begin(), values.end(), [](const std::string& v) { return !v.empty(); });
  // All-empty values would match every rule in FieldsMatch, so they are refused before any lock or
  // store call.
  if (!any_value) return false;
  std::lock_guard w(write_mu_);
  if (store_) {
    // Memory changes only after the store succeeds; a store error returns with the list untouched.
    if (auto st = store_->RemoveFilteredPolicy("p", field_index, values); !st) return st.error();
  }
  std::unique_lock lk(rules_mu_);
  size_t before = rules_.size();
  std::erase_if(rules_, [&](const CompiledRule& r) { return FieldsMatch(r.fields, field_index, values); });
  // The result reports memory only; when nothing was erased, the index and cache are left as they
  // are.
  bool removed = rules_.size() != before;
  if (removed) {
    Reindex();
    ClearCache();
  }
  return removed;
}

Result<bool> Enforcer::ReplaceFilteredPolicy(size_t field_index, const std::vector<std::string>& values,
                                             const std::vector<std::vector<std::string>>& rules,
                                             const ReplaceWrite& write) {
  bool any_value = std::any_of(values.begin(), values.end(), [](const std::string& v) { return !v.empty(); });
  // Unlike RemoveFilteredPolicy, an all-empty filter here is an error rather than false.
  if (!any_value) return Error("a replacement names no rule to replace");
  {
    std::unordered_set<std::string> given;
    // A rule given twice is refused with false before any lock is taken.
    for (const auto& nr : rules)
      if (!given.insert(RuleKey(nr)).second) return false;
  }
  std::lock_guard w(write_mu_);
  {
    std::shared_lock lk(rules_mu_);
    for (const auto& nr : rules)
      if (held_.count(RuleKey(nr)) && !FieldsMatch(nr, field_index, values)) return false;
  }
  std::vector<Rule> rows;
  rows.reserve(rules.size());
  for (const auto& nr : rules) rows.push_back(Rule{"p", nr});
  if (write) {
    // The caller's write takes the place of the store's replace, so it alone decides whether the
    // change is made.
    if (auto st = write(rows); !st) return st.error();
  } else if (store_) {
    if (auto st = store_->ReplaceFilteredPolicy("p", field_index, values, rows); !st) return st.error();
  }
  std::vector<CompiledRule> compiled;
  compiled.reserve(rules.size());
  for (const auto& nr : rules) compiled.push_back(Compile(nr));
  std::unique_lock lk(rules_mu_);
  // Erase, append, reindex and cache clearing all happen under one exclusive lock, so a reader
  // sees either the old rule set or the new one.
  std::erase_if(rules_, [&](const CompiledRule& r) { return FieldsMatch(r.fields, field_index, values); });
  for (auto& c : compiled) rules_.push_back(std::move(c));
  Reindex();
  ClearCache();
  return true;
}

std::vector<std::vector<std::string>> Enforcer::GetPolicy() const {
  std::shared_lock lk(rules_mu_);
  std::vector<std::vector<std::string>> out;
  out.reserve(rules_.size());
  // The fields are copied out, so callers hold no reference into the guarded list.
  for (const auto& r : rules_) out.push_back(r.fields);
  return out;
}

std::vector<std::vector<std::string>> Enforcer::GetFilteredPolicy(size_t field_index,
                                                                  const std::vector<std::string>& values) const {
  std::shared_lock lk(rules_mu_);
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rules_)
    if (FieldsMatch(r.fields, field_index, values)) out.push_back(r.fields);
  return out;
}

bool Enforcer::HasPolicy(const std::vector<std::string>& rule) const {
  std::shared_lock lk(rules_mu_);
  return held_.count(RuleKey(rule)) > 0;
}

void Enforcer::SetExpireTime(std::chrono::nanoseconds d) {
  std::lock_guard lk(cache_mu_);
  expire_ = d;
  // Entries timed under the old lifetime are dropped rather than judged by the new one.
  cache_.clear();
}

void Enforcer::SetClock(Clock clock) {
  std::lock_guard lk(cache_mu_);
  clock_ = std::move(clock);
}

size_t Enforcer::CachedDecisions() const {
  std::lock_guard lk(cache_mu_);
  return cache_.size();
}

std::chrono::steady_clock::time_point Enforcer::Now() const {
  // Callers hold cache_mu_ here, as SetClock does when it replaces clock_, so the clock is never
  // read while it changes.
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void Enforcer::ClearCache() {
  std::lock_guard lk(cache_mu_);
  cache_.clear();
}

// The cache only saves work: a decision computed afresh is the same one.
// When another thread holds the cache, the decision is computed instead of
// waiting for it, so that private requests on all cores do not queue on
// one lock.
bool Enforcer::CacheGet(const std::string& key, bool& allowed) {
  std::unique_lock lk(cache_mu_, std::try_to_lock);
  if (!lk.owns_lock()) return false;
  auto it = cache_.find(key);
  if (it == cache_.end()) return false;
  // An entry expires once its age reaches the lifetime. With 3600ns, an entry stored at T is gone
  // at T+3600ns, and a lifetime of zero makes every lookup miss.
  if (Now() - it->second.at >= expire_) {
    cache_.erase(it);
    return false;
  }
  allowed = it->second.allowed;
  return true;
}

void Enforcer::CachePut(const std::string& key, bool allowed) {
  // If the cache is busy, the decision is simply not stored.
  std::unique_lock lk(cache_mu_, std::try_to_lock);
  if (!lk.owns_lock()) return;
  auto now = Now();
  // At 4096 entries, expired ones are swept first; if none can go, everything is cleared. After
  // that one entry is added, so the size never exceeds 4096.
  if (cache_.size() >= kMaxCachedDecisions) {
    std::erase_if(cache_, [&](const auto& kv) { return now - kv.second.at >= expire_; });
    if (cache_.size() >= kMaxCachedDecisions) cache_.clear();
  }
  cache_[key] = Cached{allowed, now};
}

}  // namespace kvz::utils::casbin
