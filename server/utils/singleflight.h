#pragma once
// Call de-duplication: while one call for a key runs, later callers with the
// same key wait for it and share its result instead of running their own.
// Once the call has finished the key is free again, so a later caller runs
// anew (results are not cached).
#include <any>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace kvz::utils::singleflight {

class Group {
 public:
  // Runs fn once for all overlapping callers of key. Returns the result and
  // whether it was shared with (or taken from) another caller. An exception
  // thrown by fn reaches every caller that waited for it.
  template <class T>
  std::pair<T, bool> Do(const std::string& key, const std::function<T()>& fn) {
    auto [call, leader] = Join(key);
    if (!leader) {
      Wait(*call);
      if (call->error) std::rethrow_exception(call->error);
      return {std::any_cast<T>(call->value), true};
    }
    try {
      call->value = fn();
    } catch (...) {
      call->error = std::current_exception();
    }
    bool shared = Finish(key, call);
    if (call->error) std::rethrow_exception(call->error);
    return {std::any_cast<T>(call->value), shared};
  }

  // Number of keys with a call in flight (for tests and diagnostics).
  size_t InFlight() const;
  // Callers waiting for the running call of key.
  size_t Waiters(const std::string& key) const;

 private:
  struct Call {
    std::atomic<bool> done{false};
    int waiters = 0;
    std::any value;
    std::exception_ptr error;
  };

  // Registers the caller under key: true when it must run the call itself.
  std::pair<std::shared_ptr<Call>, bool> Join(const std::string& key);
  void Wait(Call& call);
  // Publishes the result, frees the key and wakes the waiters; true when
  // anybody waited.
  bool Finish(const std::string& key, const std::shared_ptr<Call>& call);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace kvz::utils::singleflight
