#pragma once
// An in-process key/value cache whose entries expire. Every operation is
// atomic under the cache's own lock. Expired entries count as absent; they
// are dropped when looked up and by an occasional sweep on writes, so keys
// that are never read again do not pile up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "utils/error.h"

namespace kvz::utils::cache {

// An entry's value: an empty marker, an integer counter or a text.
using Value = std::variant<std::monostate, int64_t, std::string>;

// Lifetimes passed to Set: kDefaultLifetime uses the cache's default one,
// kNoExpiration keeps the entry until it is replaced or deleted.
inline constexpr std::chrono::nanoseconds kDefaultLifetime{0};
inline constexpr std::chrono::nanoseconds kNoExpiration{-1};

class Cache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A default lifetime of zero or less keeps entries without expiry.
  explicit Cache(std::chrono::nanoseconds default_lifetime = kNoExpiration);

  // The value of an unexpired entry; an expired one is removed.
  std::optional<Value> Get(const std::string& key);
  // Stores or replaces an entry with the given lifetime.
  void Set(const std::string& key, Value value, std::chrono::nanoseconds lifetime);
  void SetDefault(const std::string& key, Value value) { Set(key, std::move(value), kDefaultLifetime); }
  // Adds n to a stored integer in place, keeping the entry's expiry; returns
  // the new value. A missing or expired entry, or one that holds no integer,
  // is an error and nothing is stored.
  Result<int64_t> Increment(const std::string& key, int64_t n);
  // Reads and changes an integer counter in one step under the lock: `fn`
  // receives the unexpired value (none when the entry is missing, expired
  // or no integer) and answers the value to store, or none to leave the
  // entry as it is. A new entry gets `lifetime`; a changed one keeps its
  // expiry.
  using CounterFn = std::function<std::optional<int64_t>(std::optional<int64_t>)>;
  void UpdateCounter(const std::string& key, std::chrono::nanoseconds lifetime, const CounterFn& fn);
  void Delete(const std::string& key);
  // Entries held, expired ones not yet dropped included.
  size_t ItemCount() const;

  // Empties the cache and sets a new default lifetime in one step.
  void Reset(std::chrono::nanoseconds default_lifetime);
  std::chrono::nanoseconds DefaultLifetime() const;

  // Tests replace the clock to move time on.
  void SetClock(Clock clock);

 private:
  struct Item {
    Value value;
    std::optional<std::chrono::steady_clock::time_point> expires;
  };
  std::chrono::steady_clock::time_point Now() const;
  bool Expired(const Item& it, std::chrono::steady_clock::time_point now) const {
    return it.expires && now >= *it.expires;
  }
  void SweepLocked(std::chrono::steady_clock::time_point now);

  mutable std::mutex mu_;
  std::chrono::nanoseconds default_lifetime_;
  std::unordered_map<std::string, Item> items_;
  Clock clock_;
  size_t writes_since_sweep_ = 0;
  std::chrono::steady_clock::time_point last_sweep_{};
};

}  // namespace kvz::utils::cache
