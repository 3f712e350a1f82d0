/*
 * Implements Cache: each public method takes mu_, reads the time through Now (the test clock when
 * one is set) and treats an entry whose expires is reached as absent. Set and UpdateCounter count
 * their writes and call SweepLocked, which erases every expired entry, after kSweepEveryWrites
 * writes or once kSweepInterval has passed since the last sweep.
 */
#include "utils/cache/expiring_cache.h"

namespace kvz::utils::cache {

namespace {
// A sweep walks every entry, so it runs only after many writes or a while.
constexpr size_t kSweepEveryWrites = 1024;
constexpr std::chrono::minutes kSweepInterval{1};
}  // namespace

Cache::Cache(std::chrono::nanoseconds default_lifetime) : default_lifetime_(default_lifetime) {}

std::chrono::steady_clock::time_point Cache::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<Value> Cache::Get(const std::string& key) {
  std::lock_guard lk(mu_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  if (Expired(it->second, Now())) {
    items_.erase(it);
    return std::nullopt;
  }
  return it->second.value;
}

void Cache::Set(const std::string& key, Value value, std::chrono::nanoseconds lifetime) {
  std::lock_guard lk(mu_);
  auto now = Now();
  // Zero means the cache default; a default or given lifetime of zero or less then leaves expires
  // empty. With a 5 s default, lifetime 0 expires at now + 5 s, while kNoExpiration never expires.
  if (lifetime == kDefaultLifetime) lifetime = default_lifetime_;
  Item item{std::move(value), std::nullopt};
  if (lifetime > std::chrono::nanoseconds::zero()) item.expires = now + lifetime;
  items_[key] = std::move(item);
  if (++writes_since_sweep_ >= kSweepEveryWrites || now - last_sweep_ >= kSweepInterval)
    SweepLocked(now);
}

Result<int64_t> Cache::Increment(const std::string& key, int64_t n) {
  std::lock_guard lk(mu_);
  auto it = items_.find(key);
  // An expired entry is reported missing but left for the next Get or sweep; expires is not
  // touched, so the counter keeps its deadline.
  if (it == items_.end() || Expired(it->second, Now()))
    return Error("Item " + key + " not found");
  auto* v = std::get_if<int64_t>(&it->second.value);
  if (!v) return Error("The value for " + key + " is not an integer");
  *v += n;
  return *v;
}

void Cache::UpdateCounter(const std::string& key, std::chrono::nanoseconds lifetime, const CounterFn& fn) {
  std::lock_guard lk(mu_);
  auto now = Now();
  auto it = items_.find(key);
  if (it != items_.end() && Expired(it->second, now)) {
    items_.erase(it);
    it = items_.end();
  }
  std::optional<int64_t> cur;
  if (it != items_.end())
    if (auto* v = std::get_if<int64_t>(&it->second.value)) cur = *v;
  auto next = fn(cur);
  if (!next) return;
  // Only an existing integer is changed in place; a missing, expired or non-integer entry is
  // replaced below by a new one with a fresh lifetime.
  if (cur) {
    it->second.value = *next;
    return;
  }
  if (lifetime == kDefaultLifetime) lifetime = default_lifetime_;
  Item item{*next, std::nullopt};
  if (lifetime > std::chrono::nanoseconds::zero()) item.expires = now + lifetime;
  items_[key] = std::move(item);
  if (++writes_since_sweep_ >= kSweepEveryWrites || now - last_sweep_ >= kSweepInterval) SweepLocked(now);
}

void Cache::Delete(const std::string& key) {
  std::lock_guard lk(mu_);
  items_.erase(key);
}

size_t Cache::ItemCount() const {
  std::lock_guard lk(mu_);
  return items_.size();
}

void Cache::Reset(std::chrono::nanoseconds default_lifetime) {
  std::lock_guard lk(mu_);
  items_.clear();
  default_lifetime_ = default_lifetime;
  // last_sweep_ keeps its value, so the time trigger still counts from the previous sweep.
  writes_since_sweep_ = 0;
}

std::chrono::nanoseconds Cache::DefaultLifetime() const {
  std::lock_guard lk(mu_);
  return default_lifetime_;
}

void Cache::SetClock(Clock clock) {
  std::lock_guard lk(mu_);
  clock_ = std::move(clock);
}

void Cache::SweepLocked(std::chrono::steady_clock::time_point now) {
  for (auto it = items_.begin(); it != items_.end();) {
    if (Expired(it->second, now)) it = items_.erase(it);
    else ++it;
  }
  writes_since_sweep_ = 0;
  last_sweep_ = now;
}

}  // namespace kvz::utils::cache
