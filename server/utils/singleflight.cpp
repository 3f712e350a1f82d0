#include "utils/singleflight.h"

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
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return call.done; });
}

bool Group::Finish(const std::string& key, const std::shared_ptr<Call>& call) {
  bool shared;
  {
    std::lock_guard lk(mu_);
    call->done = true;
    shared = call->waiters > 0;
    auto it = calls_.find(key);
    if (it != calls_.end() && it->second == call) calls_.erase(it);
  }
  cv_.notify_all();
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
