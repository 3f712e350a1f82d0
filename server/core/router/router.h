#pragma once
// The one HTTP engine of the process and its route groups keyed by
// middleware sets. A route names a set of small numbers; every route with
// the same set shares one group under the router prefix.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/http/engine.h"

namespace kvz::router {

// 1 token check, 2 access policy, 3 database status, 4 cross-origin
// headers, 5 per-address rate limit, 6 error mail, 7 HTTPS redirect,
// 8 JSON request log, 9 operation record; the chain runs in ascending order.
using MiddlewareSet = std::vector<uint16_t>;

// Makes a middleware's handler when a group is built (number 5 reads its
// window and limit then).
using MiddlewareFactory = std::function<http::HandlerFunc()>;

// Fills the table for a number in 1..9; until then the number is a
// pass-through. Call before the first group is made.
void RegisterMiddleware(uint16_t number, MiddlewareFactory factory);
// The handler for a number now (a pass-through when none is registered);
// false for a number outside 1..9.
bool MakeMiddleware(uint16_t number, http::HandlerFunc& out);

// Sorts the set in place (the caller's list is reordered) and returns it.
MiddlewareSet& SortedSet(MiddlewareSet& set);
// "Public" for the empty set, else the count and "_" + each number: {1,2} -> "2_1_2".
std::string SetAsKey(const MiddlewareSet& set);

// Groups of one engine, cached by key.
class GroupCache {
 public:
  GroupCache(http::Engine* engine, std::function<std::string()> router_prefix)
      : engine_(engine), prefix_(std::move(router_prefix)) {}
  // A new group at the router prefix (read now) without handlers of its own.
  http::RouterGroup* NewBaseGroup();
  // The cached group for the set, built on first demand; the set is sorted.
  http::RouterGroup* Match(MiddlewareSet& set);

 private:
  http::Engine* engine_;
  std::function<std::string()> prefix_;
  std::mutex mu_;
  std::map<std::string, http::RouterGroup*> all_groups_;
};

// The process's engine, made on first use with the uploaded-files tree and
// the documentation route.
http::Engine& DefaultEngine();
http::RouterGroup* NewBaseGroup();
// The cached group of the process engine for the set.
http::RouterGroup* MatchGroup(MiddlewareSet& set);

// Where the uploaded-files tree is mounted: the URL path and the directory,
// or the reason it is not (an empty store path, or one that is the
// workspace or lies above it, would expose the whole tree).
struct StoreMount {
  bool mounted = false;
  std::string url_path;
  std::string dir;
  std::string reason;
};
StoreMount PlanStoreMount(const std::string& store_path, const std::string& workspace_dir);

}  // namespace kvz::router
