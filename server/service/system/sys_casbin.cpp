#include "service/system/sys_casbin.h"

#include <atomic>
#include <mutex>

#include "global/db.h"
#include "global/log.h"
#include "model/system/casbin_rule.h"
#include "service/system/casbin_rule_store.h"

namespace kvz::system {

namespace {

// Read on every private request, so the fast path is one atomic load.
std::atomic<std::shared_ptr<utils::casbin::Enforcer>> g_enforcer;
std::mutex g_build_mu;
// Set once an enforcer is in place: read on every private request by the
// dispatcher, cheaper than loading the pointer.
std::atomic<bool> g_built{false};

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

bool CasbinService::Built() const { return g_built.load(std::memory_order_acquire); }

std::shared_ptr<utils::casbin::Enforcer> CasbinService::Casbin() const {
  if (auto e = g_enforcer.load(std::memory_order_acquire)) return e;
  // Concurrent first callers wait for one build and share its outcome.
  std::lock_guard lk(g_build_mu);
  if (auto e = g_enforcer.load(std::memory_order_acquire)) return e;
  auto e = Build();
  if (e) {
    g_enforcer.store(e, std::memory_order_release);
    g_built.store(true, std::memory_order_release);
  }
  return e;
}

namespace {

// While no database exists (or the build failed) there are no rules to
// change: the operations say so instead of pretending success.
Error NoEnforcer() { return Error("casbin enforcer unavailable: no database connected"); }

}  // namespace

Status CasbinService::UpdateCasbin(uint64_t authority_id, const std::vector<CasbinInfo>& infos) const {
  // A grant without a path or method would come back from a reload as a
  // short rule that can match nothing: such lists are refused like the
  // empty one and the duplicates.
  if (infos.empty()) return Error(kSameApiAddFailed);
  for (size_t i = 0; i < infos.size(); ++i) {
    if (infos[i].Path.empty() || infos[i].Method.empty()) return Error(kSameApiAddFailed);
    for (size_t j = 0; j < i; ++j)
      if (infos[j].Path == infos[i].Path && infos[j].Method == infos[i].Method) return Error(kSameApiAddFailed);
  }
  return ReplaceCasbin(authority_id, infos, nullptr);
}

Status CasbinService::ReplaceCasbin(uint64_t authority_id, const std::vector<CasbinInfo>& infos,
                                    const std::function<Status(orm::DB& tx)>& with) const {
  const std::string id = std::to_string(authority_id);
  auto e = Casbin();
  if (!e) return NoEnforcer();
  auto db = global::KVZ_DB();
  if (!db) return NoEnforcer();
  std::vector<std::vector<std::string>> rules;
  rules.reserve(infos.size());
  for (const auto& v : infos) rules.push_back({id, v.Path, v.Method});
  auto write = [&](const std::vector<utils::casbin::Rule>& rows) -> Status {
    return db.Transaction([&](orm::DB& tx) -> Status {
      if (with)
        if (auto st = with(tx); !st) return st;
      return CasbinRuleStore::ReplaceIn(tx, "p", 0, {id}, rows);
    });
  };
  auto replaced = e->ReplaceFilteredPolicy(0, {id}, rules, write);
  if (!replaced.ok()) {
    // The error of the rows written beside the rules is the caller's to
    // answer; a refused rule write answers the refusal.
    global::KVZ_LOG().Debug("replacing the rules of a role failed", {global::Err(replaced.error())});
    return replaced.error();
  }
  if (!replaced.value()) return Error(kSameApiAddFailed);
  return Ok();
}

Status CasbinService::UpdateCasbinApi(const std::string& old_path, const std::string& new_path,
                                      const std::string& old_method, const std::string& new_method) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  auto n = db.Model<model::system::CasbinRule>()
               .Where("v1 = ? AND v2 = ?", old_path, old_method)
               .UpdateColumns({{"v1", orm::Value(new_path)}, {"v2", orm::Value(new_method)}});
  // A failed move (a role already holding the new grant trips the unique
  // index) is reported: the caller must not rename the route while its
  // grants stay behind.
  if (!n.ok()) return n.error();
  return LoadPolicy();
}

std::optional<std::vector<CasbinService::CasbinInfo>> CasbinService::GetPolicyPathByAuthorityId(
    uint64_t authority_id) const {
  auto e = Casbin();
  if (!e) return std::nullopt;
  auto rules = e->GetFilteredPolicy(0, {std::to_string(authority_id)});
  if (rules.empty()) return std::nullopt;
  std::vector<CasbinInfo> out;
  out.reserve(rules.size());
  for (const auto& r : rules) out.push_back(CasbinInfo{r.size() > 1 ? r[1] : "", r.size() > 2 ? r[2] : ""});
  return out;
}

bool CasbinService::ClearCasbin(size_t v, const std::vector<std::string>& values) const {
  auto e = Casbin();
  if (!e) return false;
  auto removed = e->RemoveFilteredPolicy(v, values);
  return removed.ok() && removed.value();
}

Status CasbinService::LoadPolicy() const {
  auto e = Casbin();
  if (!e) return NoEnforcer();
  return e->LoadPolicy();
}

void SetCasbinForTest(std::shared_ptr<utils::casbin::Enforcer> e) {
  std::lock_guard lk(g_build_mu);
  g_built.store(e != nullptr, std::memory_order_release);
  g_enforcer.store(std::move(e), std::memory_order_release);
}

}  // namespace kvz::system
