#include "global/config.h"

#include "config/config.h"

namespace kvz::global {

namespace {

struct State {
  std::mutex read_mu;   // guards the pointer only, held for a copy
  std::mutex write_mu;  // the writer lock
  std::shared_ptr<const config::Server> current = std::make_shared<const config::Server>();
  std::shared_ptr<ConfigFile> vp;
};

State& S() {
  static State* s = new State();  // never destroyed: watcher tasks may outlive main
  return *s;
}

}  // namespace

std::shared_ptr<const config::Server> KVZ_CONFIG() {
  std::lock_guard<std::mutex> g(S().read_mu);
  return S().current;
}

std::unique_lock<std::mutex> LockConfigWriter() { return std::unique_lock<std::mutex>(S().write_mu); }

void PublishConfig(std::shared_ptr<const config::Server> next) {
  if (!next) return;
  std::lock_guard<std::mutex> g(S().read_mu);
  S().current.swap(next);
  // The old record is released outside the pointer lock, by `next`.
}

std::shared_ptr<ConfigFile> KVZ_VP() {
  std::lock_guard<std::mutex> g(S().read_mu);
  return S().vp;
}

void SetVP(std::shared_ptr<ConfigFile> vp) {
  std::lock_guard<std::mutex> g(S().read_mu);
  S().vp.swap(vp);
}

void ChangeConfig(const std::function<void(config::Server&)>& change) {
  auto lock = LockConfigWriter();
  auto next = std::make_shared<config::Server>(*KVZ_CONFIG());
  change(*next);
  PublishConfig(std::move(next));
}

Status WriteBackConfig(const std::function<void(config::Server&)>& change) {
  auto lock = LockConfigWriter();
  auto vp = KVZ_VP();
  if (!vp) return Error("config file not loaded");
  auto next = std::make_shared<config::Server>(*KVZ_CONFIG());
  change(*next);
  PublishConfig(next);
  return vp->WriteRecord(*next);
}

}  // namespace kvz::global
