#include "core/server.h"

#include <chrono>
#include <thread>

#include "config/config.h"
#include "core/http/engine.h"
#include "core/http/server.h"
#include "core/router/register_router.h"
#include "core/router/router.h"
#include "global/config.h"
#include "global/log.h"
#include "initialize/modules/modules.h"
#include "initialize/gorm.h"
#include "initialize/router.h"
#include "global/db.h"
#include "middleware/numbered.h"
#include "middleware/recording.h"
#include "service/system/jwt_black_list.h"

namespace kvz::core {

// ---- steps filled by the areas that own them ---------------------------------
// Each is called once, in this order, by RunWindowsServer. A step whose area is
// not built yet does nothing.
namespace steps {

// Fills the middleware numbers 1..9 (router::RegisterMiddleware) before any
// route group is made; a number left out stays a pass-through.
void InstallMiddlewares() {
  for (auto [number, make] : middleware::AuthMiddlewares()) router::RegisterMiddleware(number, make);
  for (auto [number, make] : middleware::RecordingMiddlewares()) router::RegisterMiddleware(number, make);
}

// KVZ_REDIS, when system.use-multipoint or system.use-redis is set.
void ConnectRedis() { initialize::StartRedis(); }

// LoadAll: the stored revoked tokens into BlackCache (only with KVZ_DB).
void LoadBlacklist() {
  if (global::KVZ_DB()) system::LoadAll();
}

// Whether KVZ_DB is present.
bool MainDatabasePresent() { return static_cast<bool>(global::KVZ_DB()); }

// Points RegisterRouter at the cached groups of the process engine
// (router::MatchGroup) and the current router prefix.
void ConnectRouteRegistration() {
  router::RouteHooks hooks;
  hooks.match_group = [](router::MiddlewareSetList& set) { return router::MatchGroup(set); };
  hooks.router_prefix = [] { return global::KVZ_CONFIG()->System.RouterPrefix; };
  router::SetRouteHooks(std::move(hooks));
}

// The host modules, in the order QARN, overview, journal, storage, network,
// account, services (RegisterModule for each).
void RegisterModules() { initialize::RegisterHostModules(); }

}  // namespace steps

std::unique_ptr<http::Server> initServer(const std::string& address, const http::Engine& engine) {
  http::ServerSettings s;
  s.addr = address;
  s.read_header_timeout = std::chrono::seconds(20);
  s.write_timeout = std::chrono::seconds(20);
  s.header_limit = 1 << 20;
  s.shutdown_timeout = std::chrono::seconds(60);
  auto cfg = global::KVZ_CONFIG();
  // Routes of groups that set no limit of their own (the upload routes do)
  // take JSON bodies, which this keeps small.
  s.body_limit = cfg->System.BodyLimitBytes();
  s.idle_timeout = std::chrono::seconds(cfg->System.IdleTimeoutSeconds());
  return std::make_unique<http::Server>(s, &engine);
}

http::Engine& AssembleRoutes() {
  steps::InstallMiddlewares();
  http::Engine& engine = initialize::Routers();
  initialize::AddStaticTrees(engine);
  steps::ConnectRouteRegistration();
  steps::RegisterModules();
  return engine;
}

Status RunWindowsServer() {
  auto cfg = global::KVZ_CONFIG();
  // Installing the middlewares (in the assembly) only fills the factory
  // table: that it comes after Redis and the blacklist changes nothing.
  if (cfg->System.UseMultipoint || cfg->System.UseRedis) steps::ConnectRedis();
  if (steps::MainDatabasePresent()) steps::LoadBlacklist();

  http::Engine& engine = AssembleRoutes();

  std::string address = ":" + std::to_string(cfg->System.Addr);
  auto server = initServer(address, engine);
  // The listener is bound before success is claimed: a port in use is an
  // error of start-up, not a log line after a false success.
  if (auto st = server->Listen(); !st.ok()) {
    global::KVZ_LOG().Error("run server err ", {global::Err(st.error())});
    return st;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(10));
  global::KVZ_LOG().Info("server run success on ", {global::String("address", address)});

  // The listener runs in a task of its own; start-up waits for its error.
  Status result;
  std::thread listener([&] { result = server->Serve(); });
  listener.join();
  global::KVZ_LOG().Error("run server err ", {global::Err(result.ok() ? std::string() : result.error().text())});
  return Ok();
}

}  // namespace kvz::core
