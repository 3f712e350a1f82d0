/*
 * Registers HTTP routes and records each one as an API row with an administrator policy rule in a
 * replaceable record store. A route is added to its router group at once. Recording runs
 * immediately when the store reports a database; otherwise it is queued, and OnDbConnected later
 * runs the queue with rule completion enabled. Hooks supply the router group for a middleware list
 * and the router prefix, and the store is built lazily from a settable default maker. The queue,
 * the store slot and the hooks plus the default maker are each guarded by their own mutex.
 */
#include "core/router/register_router.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/http/engine.h"
#include "core/typed/route.h"
#include "global/log.h"

namespace kvz::router {

namespace {

// A waiting recording step; its argument is RecordApi's complete_rule.
using delayDbFun = std::function<void(bool)>;

std::mutex& DelayLock() {
  static std::mutex m;
  return m;
}
// Queued recording steps. Register appends to this list under DelayLock, and OnDbConnected swaps
// it out.
std::vector<delayDbFun>& initDelayFun() {
  static std::vector<delayDbFun> list;
  return list;
}

std::mutex& StoreLock() {
  static std::mutex m;
  return m;
}
// An empty slot means the next Store call fills it from DefaultApiRecordStore.
std::shared_ptr<ApiRecordStore>& StoreSlot() {
  static std::shared_ptr<ApiRecordStore> s;
  return s;
}

// A store without any database: recording waits for OnDbConnected.
class NoDatabaseStore : public ApiRecordStore {
 public:
  bool DatabasePresent() override { return false; }
  bool HasApiPath(const std::string&) override { return false; }
  Status CreateApi(const ApiInfo&) override { return Error("none connected database"); }
  Result<int64_t> CountAdminRules(const std::string&, const std::string&) override {
    return Error("none connected database");
  }
  Status InsertAdminRule(const std::string&, const std::string&) override { return Error("none connected database"); }
};

std::function<std::shared_ptr<ApiRecordStore>()>& DefaultMaker() {
  static std::function<std::shared_ptr<ApiRecordStore>()> make;
  return make;
}

std::mutex& HooksLock() {
  static std::mutex m;
  return m;
}
RouteHooks& Hooks() {
  static RouteHooks h;
  return h;
}

http::RouterGroup* MatchGroupOf(MiddlewareSetList& set) {
  std::function<http::RouterGroup*(MiddlewareSetList&)> f;
  {
    // The hook is copied under the lock and called outside it, so a hook that itself takes
    // HooksLock does not deadlock.
    std::lock_guard lk(HooksLock());
    f = Hooks().match_group;
  }
  if (!f) global::KVZ_LOG().Fatal("register router failed, no route groups");
  return f(set);
}

std::string RouterPrefix() {
  std::function<std::string()> f;
  {
    std::lock_guard lk(HooksLock());
    f = Hooks().router_prefix;
  }
  // Without a prefix hook the prefix is empty, and PolicyPath returns paths unchanged.
  return f ? f() : std::string();
}

std::shared_ptr<ApiRecordStore> Store() {
  std::lock_guard lk(StoreLock());
  // This takes HooksLock inside StoreLock. SetDefaultApiRecordStore releases HooksLock before
  // taking StoreLock, so the two locks are never held in the opposite order.
  if (!StoreSlot()) StoreSlot() = DefaultApiRecordStore();
  return StoreSlot();
}

// Only ASCII letters change; for example, "get" becomes "GET" and other bytes are kept.
std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool SupportedMethod(const std::string& m) {
  static const char* const ok[] = {"GET", "HEAD", "POST", "PATCH", "DELETE", "OPTIONS"};
  return std::any_of(std::begin(ok), std::end(ok), [&](const char* x) { return m == x; });
}

std::string ApiInfoJson(const ApiInfo& a) {
  nlohmann::ordered_json j;
  j["path"] = a.path;
  j["description"] = a.description;
  j["apiGroup"] = a.api_group;
  j["method"] = a.method;
  // ordered_json keeps the keys in insertion order, and invalid UTF-8 is replaced instead of
  // making dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string TextListJson(const std::vector<std::string>& v) {
  return nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<ApiRecordStore> DefaultApiRecordStore() {
  std::function<std::shared_ptr<ApiRecordStore>()> make;
  {
    std::lock_guard lk(HooksLock());
    make = DefaultMaker();
  }
  if (make) return make();
  return std::make_shared<NoDatabaseStore>();
}

void SetDefaultApiRecordStore(std::function<std::shared_ptr<ApiRecordStore>()> make) {
  {
    std::lock_guard lk(HooksLock());
    DefaultMaker() = std::move(make);
  }
  std::lock_guard lk(StoreLock());
  StoreSlot() = nullptr;  // the next use builds the new default
}

RouteHooks SetRouteHooks(RouteHooks hooks) {
  std::lock_guard lk(HooksLock());
  RouteHooks prev = Hooks();
  // Only hooks that are set replace the current ones. The returned previous set lets a caller
  // restore them.
  if (hooks.match_group) Hooks().match_group = std::move(hooks.match_group);
  if (hooks.router_prefix) Hooks().router_prefix = std::move(hooks.router_prefix);
  return prev;
}

bool MainDatabasePresent() { return Store()->DatabasePresent(); }

std::shared_ptr<ApiRecordStore> SetApiRecordStore(std::shared_ptr<ApiRecordStore> store) {
  std::lock_guard lk(StoreLock());
  auto prev = StoreSlot();
  // A null argument installs a fresh default instead of leaving the slot empty. The previous
  // store, possibly null, is returned.
  StoreSlot() = store ? std::move(store) : DefaultApiRecordStore();
  return prev;
}

std::string JoinPaths(const std::string& absolute, const std::string& relative) {
  if (relative.empty()) return absolute;
  if (absolute.empty()) return http::CleanPath(relative);
  std::string joined = http::CleanPath(absolute + "/" + relative);
  // For example, "/api/journal" joined with "list/" is cleaned to "/api/journal/list", and the
  // trailing slash of the relative part is added back.
  if (relative.back() == '/' && (joined.empty() || joined.back() != '/')) joined += '/';
  return joined;
}

std::string PolicyPath(const std::string& full_path, const std::string& router_prefix) {
  // For example, "/api/journal/list" with the prefix "/api" gives "/journal/list", the path the
  // policy rules store.
  if (!router_prefix.empty() && full_path.compare(0, router_prefix.size(), router_prefix) == 0)
    return full_path.substr(router_prefix.size());
  return full_path;
}

ApiRecordStore::Recorded ApiRecordStore::CreateApiWithRule(const ApiInfo& api) {
  Recorded r;
  // The rule is attempted only after the row is created. An existing matching rule is counted
  // first, so it is not inserted twice.
  r.row = CreateApi(api);
  if (!r.row.ok()) return r;
  // A failed count counts as none: the insert then decides.
  auto count = CountAdminRules(api.path, api.method);
  if (!count.ok() || *count == 0) r.rule = InsertAdminRule(api.path, api.method);
  return r;
}

void RecordApi(const ApiInfo& route, bool complete_rule) {
  auto& log = global::KVZ_LOG();
  ApiInfo api = route;
  api.path = PolicyPath(route.path, RouterPrefix());
  auto store = Store();

  if (store->HasApiPath(api.path)) {
    // A known path gets nothing on an ordinary registration. From OnDbConnected it gets a rule
    // only if a row with this exact method exists; a row for /qarn/say_hi with POST gives a GET
    // route no rule.
    if (!complete_rule || !store->HasApi(api.path, api.method)) return;
    auto count = store->CountAdminRules(api.path, api.method);
    if (count.ok() && *count > 0) return;
    if (auto st = store->InsertAdminRule(api.path, api.method); !st.ok()) {
      log.Warn("generate authority to administer error",
               {global::Err(st.error()), global::Any("API-info", ApiInfoJson(api)), global::Err(st.error())});
    }
    return;
  }

  // New path: the store writes the row and the rule, and each outcome is reported separately.
  auto done = store->CreateApiWithRule(api);
  if (!done.row.ok()) {
    log.Warn("auto create casbin API", {global::String("path", api.path), global::Any("API-info", ApiInfoJson(api)),
                                        global::Err(done.row.error())});
    return;
  }
  // A failed rule is only warned about. The row exists, so the success line is still logged.
  if (!done.rule.ok()) {
    log.Warn("generate authority to administer error",
             {global::Err(done.rule.error()), global::Any("API-info", ApiInfoJson(api)), global::Err(done.rule.error())});
  }
  log.Info("auto create casbin API success",
           {global::String("path", api.path), global::Any("API-info", ApiInfoJson(api))});
}

namespace {

void Register(const std::string& group, const std::string& path, const std::string& method,
              const std::function<void(http::RouterGroup*, const std::string&)>& add, const std::string& api_group,
              MiddlewareSetList middlewares, const std::string& description) {
  http::RouterGroup* base = MatchGroupOf(middlewares);
  http::RouterGroup* sub = base->Group(group);
  // The uppercased method is used for the support check, the handler, the documentation and the
  // record alike.
  const std::string m = Upper(method);
  const std::string full = JoinPaths(sub->BasePath(), path);
  if (!SupportedMethod(m)) {
    global::KVZ_LOG().Fatal("register casbin API failed, NOT supported method",
                            {global::String("method", m),
                             global::Any("API-info", TextListJson({api_group, description, full}))});
  }
  add(sub, m);
  sub->engine().Document(m, full, api_group, description);

  ApiInfo info{full, description, api_group, m};
  auto step = [info](bool complete_rule) { RecordApi(info, complete_rule); };
  // The database check is made for each route. Routes registered before a connection wait in the
  // queue and are recorded later with complete_rule true.
  if (Store()->DatabasePresent()) {
    step(false);
  } else {
    std::lock_guard lk(DelayLock());
    initDelayFun().push_back(std::move(step));
  }
}

}  // namespace

void RegisterRouter(const std::string& group, const std::string& path, const std::string& method,
                    http::HandlerFunc handler, const std::string& api_group, MiddlewareSetList middlewares,
                    const std::string& description) {
  // The lambda captures by reference, which holds only because Register calls it before returning.
  auto add = [&](http::RouterGroup* sub, const std::string& m) {
    sub->Handle(m, path, http::HandlersChain{std::move(handler)});
  };
  Register(group, path, method, add, api_group, std::move(middlewares), description);
}

void RegisterRouter(const std::string& group, const std::string& path, const std::string& method, typed::Op op,
                    const std::string& api_group, MiddlewareSetList middlewares, const std::string& description) {
  auto add = [&](http::RouterGroup* sub, const std::string& m) { typed::Add(sub, m, path, std::move(op)); };
  Register(group, path, method, add, api_group, std::move(middlewares), description);
}

void OnDbConnected() {
  std::vector<delayDbFun> taken;
  {
    std::lock_guard lk(DelayLock());
    // The queue is emptied before any step runs, so HasPaddingFun is false afterwards, and steps
    // queued during this run stay for a later call.
    taken.swap(initDelayFun());
  }
  global::KVZ_LOG().Info("now run padding DB init functions");
  for (auto& f : taken) f(true);
}

bool HasPaddingFun() {
  std::lock_guard lk(DelayLock());
  return !initDelayFun().empty();
}

}  // namespace kvz::router
