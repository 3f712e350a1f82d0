#include "utils/singleflight.h"

#include <chrono>

namespace kvz::utils::singleflight {

std::pair<std::shared_ptr<Group::Call>, bool> Group::Join(const std::string& key) {
  std::lock_guard lk(mu_);
  auto it = calls_.find(key);
  if (it != calls_.end()) {
    ++it->second->waiters;
    return {it->second, false};
  }
  auto call = std::make_shared<Call>();
  calls_.emplace(key, call);
  return {call, true};
}

void Group::Wait(Call& call) {
  // The calls shared here (token signings) take microseconds: a caller
  // that polls for up to 50 us is mostly answered without the two
  // context switches a sleep and a wake-up cost.
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int i = 1;; ++i) {
    if (call.done.load(std::memory_order_acquire)) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return call.done.load(std::memory_order_acquire); });
}

bool Group::Finish(const std::string& key, const std::shared_ptr<Call>& call) {
  bool shared;
  {
    std::lock_guard lk(mu_);
    call->done.store(true, std::memory_order_release);
    shared = call->waiters > 0;
    auto it = calls_.find(key);
    if (it != calls_.end() && it->second == call) calls_.erase(it);
  }
  if (shared) cv_.notify_all();
  return shared;
}

size_t Group::InFlight() const {
  std::lock_guard lk(mu_);
  return calls_.size();
}

size_t Group::Waiters(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = calls_.find(key);
  return it == calls_.end() ? 0 : static_cast<size_t>(it->second->waiters);
}

}  // namespace kvz::utils::singleflight
