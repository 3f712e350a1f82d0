/*
 * Owns the process's single HTTP engine and caches its route groups by middleware set. Middleware
 * factories sit in a mutex-guarded table keyed by number. GroupCache::Match sorts a set, turns it
 * into a key, and on a miss builds a new group at the router prefix with each middleware's handler
 * attached in ascending order. DefaultEngine is built once, mounting the uploaded-files tree only
 * when PlanStoreMount allows it and adding the documentation route. ProcessGroups binds the cache
 * to that engine and re-reads the configured prefix whenever a group is built.
 */
#include "core/router/router.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "config/config.h"
#include "core/router/swagger.h"
#include "core/typed/docs.h"
#include "global/config.h"
#include "global/log.h"

namespace kvz::router {

namespace {

// Function-local statics are built on first use, so RegisterMiddleware works whenever it is first
// called.
std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}

std::map<uint16_t, MiddlewareFactory>& Table() {
  static std::map<uint16_t, MiddlewareFactory> t;
  return t;
}

// Read on each call, so each new group takes the prefix current at the moment it is built.
std::string CurrentPrefix() { return global::KVZ_CONFIG()->System.RouterPrefix; }

// Yields "" when getcwd fails, for example when the path does not fit in 4096 bytes.
// PlanStoreMount then falls back to std::filesystem::current_path.
std::string WorkingDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

void RegisterMiddleware(uint16_t number, MiddlewareFactory factory) {
  std::lock_guard<std::mutex> g(TableMutex());
  Table()[number] = std::move(factory);
}

// A number outside 1..9 returns false and leaves out untouched.
bool MakeMiddleware(uint16_t number, http::HandlerFunc& out) {
  if (number < 1 || number > 9) return false;
  MiddlewareFactory f;
  {
    std::lock_guard<std::mutex> g(TableMutex());
    auto it = Table().find(number);
    // The factory is copied under the lock and called after releasing it, so a slow factory does
    // not hold the table mutex.
    if (it != Table().end()) f = it->second;
  }
  // A missing entry, or one reset with nullptr, leaves an empty std::function, and the number then
  // becomes a pass-through.
  if (f) out = f();
  else out = [](http::Context&) {};
  // The token check is marked, so that the API description can tell the
  // private routes from the public ones.
  // A check that never waits keeps its marks (and its check on the header
  // alone) outside, where the engine looks for them.
  if (number == 1) {
    // The token guard wraps only the inner fn, and the blocks and header_check marks are carried
    // over unchanged.
    if (const auto* nb = out.target<http::NonBlockingHandler>())
      out = http::NonBlockingHandler{typed::TokenGuard{nb->fn}, nb->blocks, nb->header_check};
    else
      out = typed::TokenGuard{std::move(out)};
  }
  return true;
}

MiddlewareSet& SortedSet(MiddlewareSet& set) {
  std::sort(set.begin(), set.end());
  return set;
}

// The leading count keeps duplicates distinct: {1} gives "1_1" and {1, 1} gives "2_1_1".
std::string SetAsKey(const MiddlewareSet& set) {
  if (set.empty()) return "Public";
  std::string key = std::to_string(set.size());
  for (uint16_t n : set) key += "_" + std::to_string(n);
  return key;
}

http::RouterGroup* GroupCache::NewBaseGroup() { return engine_->Group(prefix_()); }

// Lookup and build run under one lock, so concurrent requests for the same set get the same group.
// The caller's set is left sorted.
http::RouterGroup* GroupCache::Match(MiddlewareSet& set) {
  std::lock_guard<std::mutex> g(mu_);
  std::string key = SetAsKey(SortedSet(set));
  if (auto it = all_groups_.find(key); it != all_groups_.end()) return it->second;
  http::RouterGroup* group = NewBaseGroup();
  for (uint16_t n : set) {
    http::HandlerFunc h;
    // An unsupported number is logged and skipped. The group is still cached under a key that
    // includes that number, so each set logs it only once.
    if (!MakeMiddleware(n, h)) {
      global::KVZ_LOG().Error("Not supported Middleware", {global::Uint("type", n)});
      continue;
    }
    group->Use(std::move(h));
  }
  all_groups_[key] = group;
  return group;
}

StoreMount PlanStoreMount(const std::string& store_path, const std::string& workspace_dir) {
  namespace fs = std::filesystem;
  StoreMount m;
  if (store_path.empty()) {
    m.reason = "local.store-path is empty";
    return m;
  }
  std::error_code ec;
  // An empty workspace_dir means the current directory; if that lookup fails, the path stays
  // empty.
  fs::path ws_path = workspace_dir.empty() ? fs::current_path(ec) : fs::path(workspace_dir);
  fs::path p = fs::path(store_path);
  if (p.is_relative()) p = ws_path / p;
  // Symlinks resolved where the path exists, then cleaned lexically.
  auto resolve = [&](const fs::path& x) {
    std::error_code e;
    // weakly_canonical resolves symlinks over the part that exists. On error the unresolved path
    // is used as it is.
    fs::path r = fs::weakly_canonical(x, e);
    return http::CleanPath(e ? x.string() : r.string());
  };
  std::string ws = resolve(ws_path);
  std::string dir = resolve(p);
  // The tree may not hold the workspace: it would serve the configuration
  // file, the databases and the logs.
  if (dir == "/" || ws == dir || ws.rfind(dir + "/", 0) == 0) {
    m.reason = "local.store-path is the workspace or lies above it";
    return m;
  }
  m.mounted = true;
  // The URL path comes from the store path as written, cleaned: "./uploads//file/" gives
  // "/uploads/file".
  m.url_path = http::CleanPath("/" + store_path);
  m.dir = store_path;
  return m;
}

GroupCache& ProcessGroups();

http::Engine& DefaultEngine() {
  // The lambda runs once. The released engine is never deleted, so it outlives every group and
  // route pointing into it.
  static http::Engine* engine = [] {
    auto* e = http::Engine::Default().release();
    auto cfg = global::KVZ_CONFIG();
    StoreMount mount = PlanStoreMount(cfg->Local.StorePath, WorkingDir());
    if (mount.mounted) {
      e->Static(mount.url_path, mount.dir);
    } else {
      global::KVZ_LOG().Warn("uploaded-files tree not mounted",
                             {global::String("store-path", cfg->Local.StorePath), global::String("reason", mount.reason)});
    }
    RegisterSwagger(*e, cfg->System.RouterPrefix);
    global::KVZ_LOG().Info("register swagger handler");
    global::KVZ_LOG().Info("default router engine init successfully");
    return e;
  }();
  return *engine;
}

GroupCache& ProcessGroups() {
  // The prefix is passed as a function, so each group is built under the prefix configured at that
  // moment.
  static GroupCache cache(&DefaultEngine(), CurrentPrefix);
  return cache;
}

http::RouterGroup* NewBaseGroup() { return ProcessGroups().NewBaseGroup(); }

http::RouterGroup* MatchGroup(MiddlewareSet& set) { return ProcessGroups().Match(set); }

}  // namespace kvz::router
