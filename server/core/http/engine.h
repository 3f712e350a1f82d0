#pragma once
// The router and middleware engine: route groups with a path prefix and a
// handler chain, static, ":name" and "*name" segments, static file trees,
// and the default request log and exception recovery.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/context.h"

namespace kvz::http {

class Engine;

class RouterGroup {
 public:
  RouterGroup(Engine* engine, std::string base_path, HandlersChain handlers)
      : engine_(engine), base_path_(std::move(base_path)), handlers_(std::move(handlers)) {}
  virtual ~RouterGroup() = default;

  // A sub-group; the engine owns it, the pointer stays valid.
  RouterGroup* Group(std::string_view relative, HandlersChain handlers = {});
  RouterGroup& Use(HandlerFunc h);
  RouterGroup& Use(HandlersChain hs);

  void Handle(std::string_view method, std::string_view relative, HandlersChain handlers);

  // The largest request body the routes added from now on accept, in
  // bytes; sub-groups made afterwards inherit it. 0: the server's default.
  RouterGroup& SetBodyLimit(uint64_t bytes) {
    body_limit_ = bytes;
    return *this;
  }
  uint64_t BodyLimit() const { return body_limit_; }
  template <class... H>
  void GET(std::string_view p, H&&... h) { Handle("GET", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }
  template <class... H>
  void POST(std::string_view p, H&&... h) { Handle("POST", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }
  template <class... H>
  void PUT(std::string_view p, H&&... h) { Handle("PUT", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }
  template <class... H>
  void DELETE(std::string_view p, H&&... h) { Handle("DELETE", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }
  template <class... H>
  void PATCH(std::string_view p, H&&... h) { Handle("PATCH", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }
  template <class... H>
  void HEAD(std::string_view p, H&&... h) { Handle("HEAD", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }
  template <class... H>
  void OPTIONS(std::string_view p, H&&... h) { Handle("OPTIONS", p, HandlersChain{HandlerFunc(std::forward<H>(h))...}); }

  // Serves the files below root (GET and HEAD) at relative + "/*filepath".
  // A request never reaches a file outside root.
  void Static(std::string_view relative, std::string root);

  const std::string& BasePath() const { return base_path_; }
  const HandlersChain& Handlers() const { return handlers_; }
  // A short printed form: "{basePath:/api handlers:2}".
  std::string Describe() const;

  Engine& engine() { return *engine_; }

 protected:
  std::string AbsolutePath(std::string_view relative) const;
  Engine* engine_;
  std::string base_path_;
  HandlersChain handlers_;
  uint64_t body_limit_ = 0;
};

// What the server learns of a request's route from its header alone, so
// that it can refuse a body before reading it.
struct RouteMatch {
  const void* node = nullptr;  // the route found; null: none
  std::vector<std::pair<std::string, std::string>> params;
  uint64_t body_limit = 0;  // 0: the server's default
};

// Whether a chain may wait, and for which requests (see NonBlocking).
struct BlockingPlan {
  bool always = true;
  std::vector<bool (*)(const Context&)> when;
  bool MayBlock(const Context& c) const {
    if (always) return true;
    for (auto f : when)
      if (f(c)) return true;
    return false;
  }
  static BlockingPlan Of(const HandlersChain& chain);
};

struct RouteInfo {
  std::string method;
  std::string path;
  std::string api_group;    // may be empty
  std::string description;  // may be empty
};

class Engine : public RouterGroup {
 public:
  Engine();
  ~Engine() override;
  // An engine with the request log and the recovery in front of every route.
  static std::unique_ptr<Engine> Default();

  // Finds the route and runs its chain; "404 page not found" otherwise.
  void ServeHTTP(Context& c) const;
  // The two halves of ServeHTTP: the look-up by method and decoded path,
  // and the run of what it found.
  void Match(std::string_view method, std::string_view path, RouteMatch& m) const;
  void ServeMatched(Context& c, RouteMatch& m) const;
  // Whether the chain that ServeMatched would run may wait for this
  // request (then it belongs on the worker pool).
  bool MayBlock(const RouteMatch& m, const Context& c) const;
  // Whether the route's chain holds a header check (see NonBlocking).
  bool HasHeaderCheck(const RouteMatch& m) const;
  // Runs the route's chain up to its last header check, on the request header
  // alone, on the calling thread. True: admitted, and the context is ready
  // for the whole chain; false: the context holds the refusal.
  bool RunHeaderCheck(const RouteMatch& m, Context& c) const;

  std::vector<RouteInfo> Routes() const;
  // The chain a request of this method and path runs (the groups'
  // middlewares, then the route's handler), or null when no route matches:
  // lets a test read a route's middlewares without running its handler.
  const HandlersChain* Chain(std::string_view method, std::string_view path) const;
  // Attaches an API group and a description to a registered route.
  void Document(std::string_view method, std::string_view path, std::string api_group,
                std::string description);

  // Used by groups.
  void AddRoute(std::string method, std::string path, HandlersChain handlers, uint64_t body_limit = 0);
  RouterGroup* NewGroup(std::string base_path, HandlersChain handlers);

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
  std::deque<std::unique_ptr<RouterGroup>> groups_;
  std::vector<RouteInfo> routes_;
};

// The default request log: one line per request on standard output. Lines
// are collected and written out within about 50 ms (at once when much has
// gathered), so a pipe or a file sees each one promptly while a busy server
// does not pay a write per request.
HandlerFunc Logger();
// Writes out what the request log holds (done at exit and when a server stops).
void FlushRequestLog();
// Turns an exception escaping a handler into HTTP 500 and an error entry.
HandlerFunc Recovery();

// Lexical cleaning of a slash-separated path, the rules of path.Clean:
// duplicate slashes collapsed, "." removed, ".." resolved (never above the
// root of a rooted path), no trailing slash except for "/"; "" gives ".".
std::string CleanPath(std::string_view p);
// Maps a URL path below a static tree onto a file below root, or nothing
// when it cannot be served (NUL bytes); the result never leaves root.
std::optional<std::string> SafeJoin(const std::string& root, std::string_view url_path);

}  // namespace kvz::http
