#include "service/system/sys_casbin.h"

#include <atomic>
#include <mutex>

#include "global/db.h"
#include "global/log.h"
#include "service/system/casbin_rule_store.h"

namespace kvz::system {

namespace {

// Read on every private request, so the fast path is one atomic load.
std::atomic<std::shared_ptr<utils::casbin::Enforcer>> g_enforcer;
std::mutex g_build_mu;

// Decisions are kept 3600 ns: only identical requests a few microseconds
// apart share one.
constexpr std::chrono::nanoseconds kDecisionLifetime{3600};

std::shared_ptr<utils::casbin::Enforcer> Build() {
  auto db = global::KVZ_DB();
  if (!db) return nullptr;
  auto store = std::make_shared<CasbinRuleStore>(db);
  if (auto st = store->Migrate(); !st) {
    global::KVZ_LOG().Error("适配数据库失败请检查casbin表是否为InnoDB引擎!", {global::Err(st.error())});
    return nullptr;
  }
  // The model is built into the enforcer and cannot fail to load.
  auto e = std::make_shared<utils::casbin::Enforcer>(store);
  e->SetExpireTime(kDecisionLifetime);
  // A failed load leaves the enforcer without rules: every request is
  // denied until a later reload succeeds.
  (void)e->LoadPolicy();
  return e;
}

}  // namespace

std::shared_ptr<utils::casbin::Enforcer> CasbinService::Casbin() const {
  if (auto e = g_enforcer.load(std::memory_order_acquire)) return e;
  // Concurrent first callers wait for one build and share its outcome.
  std::lock_guard lk(g_build_mu);
  if (auto e = g_enforcer.load(std::memory_order_acquire)) return e;
  auto e = Build();
  if (e) g_enforcer.store(e, std::memory_order_release);
  return e;
}

void SetCasbinForTest(std::shared_ptr<utils::casbin::Enforcer> e) {
  std::lock_guard lk(g_build_mu);
  g_enforcer.store(std::move(e), std::memory_order_release);
}

}  // namespace kvz::system
