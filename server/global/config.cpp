#include "global/config.h"

#include <atomic>

#include "config/config.h"

namespace kvz::global {

namespace {

struct State {
  std::mutex read_mu;   // guards the pointer only, held for a copy
  std::mutex write_mu;  // the writer lock
  std::shared_ptr<const config::Server> current = std::make_shared<const config::Server>();
  // Bumped with every publication: a thread takes the lock only when the
  // record changed since its last read.
  std::atomic<uint64_t> generation{1};
  std::shared_ptr<ConfigFile> vp;
};

State& S() {
  static State* s = new State();  // never destroyed: watcher tasks may outlive main
  return *s;
}

}  // namespace

// Read several times by every request: each thread keeps the record it
// read last, so that reading does not queue all threads on one lock.
std::shared_ptr<const config::Server> KVZ_CONFIG() {
  thread_local uint64_t seen = 0;
  thread_local std::shared_ptr<const config::Server> mine;
  State& st = S();
  if (st.generation.load(std::memory_order_acquire) != seen) {
    std::lock_guard<std::mutex> g(st.read_mu);
    mine = st.current;
    seen = st.generation.load(std::memory_order_relaxed);
  }
  return mine;
}

std::unique_lock<std::mutex> LockConfigWriter() { return std::unique_lock<std::mutex>(S().write_mu); }

void PublishConfig(std::shared_ptr<const config::Server> next) {
  if (!next) return;
  std::lock_guard<std::mutex> g(S().read_mu);
  S().current.swap(next);
  S().generation.fetch_add(1, std::memory_order_release);
  // The old record is released outside the pointer lock, by `next` (and by
  // each thread that still holds it, at its next read).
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
