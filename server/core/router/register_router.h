#pragma once
// RegisterRouter: the one way a host module adds a route. Besides serving
// the route in the group of its middleware set, it records the route as an
// API-registry row and grants it to the administrator role (888) through a
// policy rule, so that an administrator can call it without a manual step.
// While no main database exists the recording waits, and OnDbConnected runs
// it after the database set-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/http/context.h"
#include "core/http/engine.h"
#include "core/typed/docs.h"
#include "utils/error.h"

namespace kvz::router {

// The API-registry row of a route (path in policy form, without the router
// prefix; method in capitals).
struct ApiInfo {
  std::string path;
  std::string description;
  std::string api_group;
  std::string method;
};

// What recording a route needs of the databases. The default store works
// on KVZ_DB and KVZ_ENT_DB; tests put their own in place.
class ApiRecordStore {
 public:
  virtual ~ApiRecordStore() = default;
  // Whether KVZ_DB is present now.
  virtual bool DatabasePresent() = 0;
  // GetApiByPath: whether the main database's registry holds a row with
  // this path (the method is not compared). A failed query counts as none.
  virtual bool HasApiPath(const std::string& path) = 0;
  // CreateApi: the row through the entity store ("存在相同api" when the
  // store already holds this path with this method); when the store's write
  // fails, the row goes into the main database instead.
  virtual Status CreateApi(const ApiInfo& api) = 0;
  // Rules of casbin_rule in the main database with "p", "888", path, method.
  virtual Result<int64_t> CountAdminRules(const std::string& path, const std::string& method) = 0;
  virtual Status InsertAdminRule(const std::string& path, const std::string& method) = 0;

  // Whether the main database's registry holds a row with this path and
  // this method.
  virtual bool HasApi(const std::string& path, const std::string& /*method*/) { return HasApiPath(path); }

  // What recording a new route did: its row, and its administrator rule
  // (not tried when the row failed).
  struct Recorded {
    Status row;
    Status rule;
  };
  // The route's row (CreateApi) and its administrator rule where none is
  // there, written so that a process killed at any moment never leaves the
  // row without its rule. This default runs the steps one after another;
  // the database store writes both in one transaction where one database
  // holds both.
  virtual Recorded CreateApiWithRule(const ApiInfo& api);
};

// Replaces the store; answers the previous one. Null restores the default.
std::shared_ptr<ApiRecordStore> SetApiRecordStore(std::shared_ptr<ApiRecordStore> store);
// Start-up installs the store over KVZ_DB and KVZ_ENT_DB; until then the
// store sees no database, so every recording step waits.
std::shared_ptr<ApiRecordStore> DefaultApiRecordStore();
void SetDefaultApiRecordStore(std::function<std::shared_ptr<ApiRecordStore>()> make);

// Middleware numbers of a route group (see the group cache).
using MiddlewareSetList = std::vector<uint16_t>;

// Where routes go and which prefix they carry. Start-up points these at the
// route-group cache and the configuration; tests at their own engine.
struct RouteHooks {
  // The cached route group of a middleware set.
  std::function<http::RouterGroup*(MiddlewareSetList&)> match_group;
  // The current system.router-prefix.
  std::function<std::string()> router_prefix;
};
// Replaces the hooks (empty members keep the current ones); answers the
// previous hooks.
RouteHooks SetRouteHooks(RouteHooks hooks);

// Whether the main database is present now (through the record store).
bool MainDatabasePresent();

// Adds a module route and records it. A method other than GET, HEAD, POST,
// PATCH, DELETE and OPTIONS (any letter case) ends the process through the
// fatal level with "register casbin API failed, NOT supported method".
void RegisterRouter(const std::string& group, const std::string& path, const std::string& method,
                    http::HandlerFunc handler, const std::string& api_group, MiddlewareSetList middlewares,
                    const std::string& description);
// The same for a typed route (core/typed/route.h), whose description the
// API description then carries.
void RegisterRouter(const std::string& group, const std::string& path, const std::string& method, typed::Op op,
                    const std::string& api_group, MiddlewareSetList middlewares, const std::string& description);

// Runs the recording steps that waited for the database, once. They run
// in the first-run set-up, which makes an installation equal to a clean
// one: a route whose row a stopped set-up left without its administrator
// rule gets the rule.
void OnDbConnected();
// True while recording steps wait for the database.
bool HasPaddingFun();

// Joins a relative path to an absolute one and cleans the result, keeping
// a trailing "/" of the relative path.
std::string JoinPaths(const std::string& absolute, const std::string& relative);

// The policy form of a full route path: the router prefix removed when the
// path begins with it.
std::string PolicyPath(const std::string& full_path, const std::string& router_prefix);

// The recording step of one route, as RegisterRouter runs it (exposed for
// tests and for the delayed list). A route whose row exists is left alone,
// unless complete_rule is set (the set-up): then a row of this path and
// method without its administrator rule gets the rule.
void RecordApi(const ApiInfo& full_path_info, bool complete_rule = false);

}  // namespace kvz::router
