/*
 * Registers routes and dispatches requests to them. RouterGroup gathers a base path and
 * middleware, and Handle appends a route's own handlers to the group's chain before
 * Engine::AddRoute stores it in a per-method tree of path segments. At registration the tree also
 * records whether the chain may block and builds its header gate. For a request, Match finds the
 * node and its parameters, MayBlock, HasHeaderCheck and RunHeaderCheck read that same RouteMatch,
 * and ServeMatched runs the chain, redirects on a trailing-slash mismatch, or answers 404 through
 * the engine's own handlers. The default Logger and Recovery middlewares, a batching stdout writer
 * for the request log, and the path cleaning used for static folders live here as well.
 */
#include "core/http/engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "global/log.h"

namespace kvz::http {

namespace {

// Only one leading slash is removed: "//a" gives {"", "a"}, and an empty path gives {""}.
std::vector<std::string_view> SplitSegments(std::string_view path) {
  // "/a/b/" -> {"a", "b", ""}; "/" -> {""}
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// An empty rel returns base without cleaning. Otherwise CleanPath drops a trailing slash, which is
// put back when rel had one: base "/api" with rel "users/" gives "/api/users/".
std::string JoinURLPath(std::string_view base, std::string_view rel) {
  if (rel.empty()) return std::string(base.empty() ? "/" : base);
  std::string joined = std::string(base) + "/" + std::string(rel);
  std::string out = CleanPath(joined);
  if (rel.back() == '/' && out.back() != '/') out += '/';
  return out;
}

}  // namespace

// One tree per method; nodes are path segments.
struct Engine::Tree {
  // The std::less<> comparator lets find take a string_view without building a string. A node has
  // at most one parameter child and one catch-all child, and their names are kept on the parent.
  struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
    std::unique_ptr<Node> param;
    std::string param_name;
    std::unique_ptr<Node> catch_all;
    std::string catch_all_name;
    bool has_route = false;
    HandlersChain handlers;
    std::string full_path;
    // Copied from the group when the route is registered.
    uint64_t body_limit = 0;
    BlockingPlan blocking;
    // What runs on the header alone (see HeaderGate); empty when the
    // chain has no header check.
    HandlersChain header_gate;
  };

  // The chain up to its last header check, each check in the place of
  // its handler, then a handler that ends the run as admitted.
  static HandlersChain HeaderGate(const HandlersChain& chain) {
    // Ends as one past the last handler that carries a header_check.
    size_t end = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      // target<> finds only a std::function that holds a NonBlockingHandler; any other handler has
      // no check here.
      const auto* nb = chain[i].target<NonBlockingHandler>();
      if (nb && nb->header_check) end = i + 1;
    }
    if (end == 0) return {};
    // The gate runs on the I/O thread: the other handlers before the last
    // check go with it only when none of them may block. Otherwise the
    // checks run alone (a request is still refused; it only misses what
    // those handlers add, such as its log line).
    HandlersChain others;
    for (size_t i = 0; i < end; ++i) {
      const auto* nb = chain[i].target<NonBlockingHandler>();
      if (!nb || !nb->header_check) others.push_back(chain[i]);
    }
    // The gate keeps the other handlers only if none is a plain HandlerFunc and none has a blocks
    // predicate.
    BlockingPlan plan = BlockingPlan::Of(others);
    bool with_others = !plan.always && plan.when.empty();
    HandlersChain gate;
    for (size_t i = 0; i < end; ++i) {
      const auto* nb = chain[i].target<NonBlockingHandler>();
      if (nb && nb->header_check) {
        bool (*check)(Context&) = nb->header_check;
        // Refused: the check wrote its reply and stopped the run.
        gate.push_back([check](Context& c) { check(c); });
      } else if (with_others) {
        gate.push_back(chain[i]);
      }
    }
    // Reached only when no check aborted. For [Logger, Auth (check), Upload (check), Save], the
    // gate is [Logger, Auth's check, Upload's check, this], and Logger sees HeaderCheckPassed and
    // writes no line.
    gate.push_back([](Context& c) {
      c.SetHeaderCheckPassed();
      c.Abort();
    });
    return gate;
  }
  std::map<std::string, std::unique_ptr<Node>, std::less<>> roots;

  // Walks the tree segment by segment from the method's root, creating nodes as needed.
  void Add(const std::string& method, const std::string& path, HandlersChain handlers, uint64_t body_limit) {
    auto& root = roots[method];
    if (!root) root = std::make_unique<Node>();
    Node* n = root.get();
    auto segs = SplitSegments(path);
    for (size_t i = 0; i < segs.size(); ++i) {
      std::string_view s = segs[i];
      // Routes may share a parameter position only under one name: "/u/:id" followed by
      // "/u/:name/x" throws.
      if (!s.empty() && s.front() == ':') {
        std::string name(s.substr(1));
        if (!n->param) {
          n->param = std::make_unique<Node>();
          n->param_name = name;
        } else if (n->param_name != name) {
          throw std::logic_error("route " + path + ": parameter ':" + name + "' conflicts with ':" +
                                 n->param_name + "'");
        }
        n = n->param.get();
      } else if (!s.empty() && s.front() == '*') {
        if (i + 1 != segs.size()) throw std::logic_error("route " + path + ": catch-all must be last");
        if (!n->catch_all) {
          n->catch_all = std::make_unique<Node>();
          n->catch_all_name = std::string(s.substr(1));
        }
        n = n->catch_all.get();
      } else {
        // Empty segments are static too, so "/a" and "/a/" end at different nodes.
        auto it = n->statics.find(s);
        if (it == n->statics.end()) it = n->statics.emplace(std::string(s), std::make_unique<Node>()).first;
        n = it->second.get();
      }
    }
    // Registering the same method and pattern twice throws, before the node is changed.
    if (n->has_route) throw std::logic_error("route " + method + " " + path + " registered twice");
    n->has_route = true;
    n->handlers = std::move(handlers);
    n->full_path = path;
    n->body_limit = body_limit;
    // The blocking plan and the header gate are computed once here and only read for each request.
    n->blocking = BlockingPlan::Of(n->handlers);
    n->header_gate = HeaderGate(n->handlers);
  }

  // Tries the static child, then the parameter, then the catch-all, and backtracks. With "/u/new"
  // and "/u/:id/x", the path "/u/new/x" fails under the static "new" and then matches with
  // id="new". A failed branch pops its parameter, so only the winning route's parameters remain.
  static const Node* Match(const Node* n, const std::vector<std::string_view>& segs, size_t i,
                           std::vector<std::pair<std::string, std::string>>& params) {
    if (i == segs.size()) return n->has_route ? n : nullptr;
    std::string_view s = segs[i];
    if (auto it = n->statics.find(s); it != n->statics.end())
      if (const Node* r = Match(it->second.get(), segs, i + 1, params)) return r;
    // A parameter never matches an empty segment, so "/u/" does not match "/u/:id".
    if (n->param && !s.empty()) {
      params.emplace_back(n->param_name, std::string(s));
      if (const Node* r = Match(n->param.get(), segs, i + 1, params)) return r;
      params.pop_back();
    }
    if (n->catch_all && n->catch_all->has_route) {
      std::string rest;
      for (size_t j = i; j < segs.size(); ++j) {
        rest += '/';
        rest += segs[j];
      }
      params.emplace_back(n->catch_all_name, std::move(rest));
      return n->catch_all.get();
    }
    return nullptr;
  }

  // Paths that do not start with '/' never match.
  const Node* Find(std::string_view method, std::string_view path,
                   std::vector<std::pair<std::string, std::string>>& params) const {
    auto it = roots.find(method);
    if (it == roots.end()) return nullptr;
    if (path.empty() || path.front() != '/') return nullptr;
    return Match(it->second.get(), SplitSegments(path), 0, params);
  }
};

// ---- groups ----------------------------------------------------------------

std::string RouterGroup::AbsolutePath(std::string_view relative) const {
  return JoinURLPath(base_path_, relative);
}

// The child copies the parent's handlers at this moment and inherits its body limit; a later Use
// on the parent reaches neither this group nor routes already registered.
RouterGroup* RouterGroup::Group(std::string_view relative, HandlersChain handlers) {
  HandlersChain merged = handlers_;
  for (auto& h : handlers) merged.push_back(std::move(h));
  RouterGroup* g = engine_->NewGroup(AbsolutePath(relative), std::move(merged));
  g->body_limit_ = body_limit_;
  return g;
}

RouterGroup& RouterGroup::Use(HandlerFunc h) {
  handlers_.push_back(std::move(h));
  return *this;
}

RouterGroup& RouterGroup::Use(HandlersChain hs) {
  for (auto& h : hs) handlers_.push_back(std::move(h));
  return *this;
}

// The chain is fixed here, so middleware added with Use after Handle does not apply to this route.
void RouterGroup::Handle(std::string_view method, std::string_view relative, HandlersChain handlers) {
  HandlersChain merged = handlers_;
  for (auto& h : handlers) merged.push_back(std::move(h));
  engine_->AddRoute(std::string(method), AbsolutePath(relative), std::move(merged), body_limit_);
}

void RouterGroup::Static(std::string_view relative, std::string root) {
  if (relative.find(':') != std::string_view::npos || relative.find('*') != std::string_view::npos)
    throw std::logic_error("URL parameters can not be used when serving a static folder");
  std::string pattern = JoinURLPath(relative, "/*filepath");
  HandlerFunc serve = [root](Context& c) {
    auto file = SafeJoin(root, c.Param("filepath"));
    if (!file) {
      c.String(404, "404 page not found");
      return;
    }
    struct stat st {};
    if (::stat(file->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // For the catch-all "/", SafeJoin returns the root with a trailing slash, so no second slash
      // is added.
      std::string index = *file + (file->back() == '/' ? "index.html" : "/index.html");
      c.File(index);
      return;
    }
    c.File(*file);
  };
  Handle("GET", pattern, {serve});
  Handle("HEAD", pattern, {serve});
}

std::string RouterGroup::Describe() const {
  return "{basePath:" + (base_path_.empty() ? std::string("/") : base_path_) +
         " handlers:" + std::to_string(handlers_.size()) + "}";
}

// ---- engine ----------------------------------------------------------------

Engine::Engine() : RouterGroup(this, "/", {}), tree_(std::make_unique<Tree>()) {}
Engine::~Engine() = default;

// Logger is first, so it wraps Recovery and logs the 500 that Recovery writes.
std::unique_ptr<Engine> Engine::Default() {
  auto e = std::make_unique<Engine>();
  e->Use(Logger());
  e->Use(Recovery());
  return e;
}

// Each group is held by unique_ptr, so the returned pointer stays valid as groups_ grows.
RouterGroup* Engine::NewGroup(std::string base_path, HandlersChain handlers) {
  groups_.push_back(std::make_unique<RouterGroup>(this, std::move(base_path), std::move(handlers)));
  return groups_.back().get();
}

// The tree is updated first, so a throw leaves routes_ untouched.
void Engine::AddRoute(std::string method, std::string path, HandlersChain handlers, uint64_t body_limit) {
  tree_->Add(method, path, std::move(handlers), body_limit);
  routes_.push_back({std::move(method), std::move(path), {}, {}});
}

// Changes only the first route with this method and path; it does nothing unless the route was
// registered earlier.
void Engine::Document(std::string_view method, std::string_view path, std::string api_group,
                      std::string description) {
  for (auto& r : routes_)
    if (r.method == method && r.path == path) {
      r.api_group = std::move(api_group);
      r.description = std::move(description);
      return;
    }
}

std::vector<RouteInfo> Engine::Routes() const { return routes_; }

// The parameters are found and then discarded; only the chain is returned.
const HandlersChain* Engine::Chain(std::string_view method, std::string_view path) const {
  std::vector<std::pair<std::string, std::string>> params;
  const Tree::Node* n = tree_->Find(method, path, params);
  return n ? &n->handlers : nullptr;
}

void Engine::ServeHTTP(Context& c) const {
  RouteMatch m;
  Match(c.Req().method, c.Req().path, m);
  ServeMatched(c, m);
}

// Without a route, the engine's own body limit applies.
void Engine::Match(std::string_view method, std::string_view path, RouteMatch& m) const {
  m.params.clear();
  const Tree::Node* n = tree_->Find(method, path, m.params);
  m.node = n;
  m.body_limit = n ? n->body_limit : body_limit_;
}

// One handler that is not a NonBlockingHandler makes the chain always blocking; otherwise when
// collects each blocks predicate, and an empty chain collects none.
BlockingPlan BlockingPlan::Of(const HandlersChain& chain) {
  BlockingPlan p;
  p.always = false;
  for (const auto& h : chain) {
    const auto* nb = h.target<NonBlockingHandler>();
    if (!nb) {
      p.always = true;
      p.when.clear();
      return p;
    }
    if (nb->blocks) p.when.push_back(nb->blocks);
  }
  return p;
}

bool Engine::MayBlock(const RouteMatch& m, const Context& c) const {
  // With no node, the plan is built from the engine's handlers on every call.
  if (const auto* n = static_cast<const Tree::Node*>(m.node)) return n->blocking.MayBlock(c);
  // Not found or redirected: only the engine's own handlers run.
  return BlockingPlan::Of(handlers_).MayBlock(c);
}

bool Engine::HasHeaderCheck(const RouteMatch& m) const {
  const auto* n = static_cast<const Tree::Node*>(m.node);
  return n && !n->header_gate.empty();
}

// A request without a check passes at once. The parameters are copied because ServeMatched needs
// them later. On refusal, the reply written by the check is kept; on admission, ResetReply clears
// it and the shared values.
bool Engine::RunHeaderCheck(const RouteMatch& m, Context& c) const {
  const auto* n = static_cast<const Tree::Node*>(m.node);
  if (!n || n->header_gate.empty()) return true;
  c.SetRoute(&n->header_gate, n->full_path, m.params);
  c.Run();
  if (!c.HeaderCheckPassed()) return false;
  c.ResetReply();
  return true;
}

// The parameters are moved into the context, which leaves m.params unusable after the call.
void Engine::ServeMatched(Context& c, RouteMatch& m) const {
  if (const auto* n = static_cast<const Tree::Node*>(m.node)) {
    c.SetRoute(&n->handlers, n->full_path, std::move(m.params));
    c.Run();
    return;
  }
  // A route that exists with or without the trailing slash is redirected
  // to, as browsers expect for "/zh" -> "/zh/".
  const std::string& p = c.Req().path;
  // "/" has no alternative form, so it is never redirected.
  if (p.size() > 1) {
    std::string alt = p.back() == '/' ? p.substr(0, p.size() - 1) : p + "/";
    std::vector<std::pair<std::string, std::string>> ignored;
    if (tree_->Find(c.Req().method, alt, ignored)) {
      // GET gets 301, every other method, HEAD included, gets 307, which keeps the method and
      // body.
      int code = c.Req().method == "GET" ? 301 : 307;
      std::string location = alt;
      if (!c.Req().raw_query.empty()) location += "?" + c.Req().raw_query;
      c.Resp().SetHeader("Location", location);
      c.Data(code, "text/html; charset=utf-8", "<a href=\"" + location + "\">Moved</a>.\n\n");
      return;
    }
  }
  // Unknown routes still pass the engine's own handlers (log, recovery).
  static const HandlersChain kNoRoute = {[](Context& ctx) { ctx.String(404, "404 page not found"); }};
  // A local copy: the engine's handlers followed by the 404 handler, alive until Run returns.
  HandlersChain chain = handlers_;
  chain.insert(chain.end(), kNoRoute.begin(), kNoRoute.end());
  c.SetRoute(&chain, "", {});
  c.Run();
}

// ---- default handlers ---------------------------------------------------------

namespace {

// Collects whole lines and writes them to standard output from one thread
// of its own, every 50 ms or as soon as 64 KiB have gathered. Each thread
// that logs has its own buffer, so request threads neither wait on each
// other nor ever make the write themselves (a stalled reader of the pipe
// stalls only the writer; beyond 8 MiB waiting, lines are dropped).
class LineWriter {
 public:
  // A line that would push the thread's buffer past 8 MiB is dropped whole; reaching 64 KiB wakes
  // the writer early.
  void Append(std::string_view line) {
    Local& l = Mine();
    bool wake = false;
    {
      std::lock_guard<std::mutex> g(l.mu);
      if (l.buf.size() + line.size() > kMaxPending) return;
      l.buf.append(line);
      wake = l.buf.size() >= kBatch;
    }
    if (wake) cv_.notify_one();
  }

  // write_mu_ keeps one flush at a time, so background and exit flushes never interleave. reg_mu_
  // is released before writing, so a slow pipe does not hold up threads that register or end. out_
  // is empty here, so the swap moves the orphaned lines in ahead of the live buffers.
  void Flush() {
    std::lock_guard<std::mutex> w(write_mu_);
    {
      std::lock_guard<std::mutex> g(reg_mu_);
      out_.swap(orphan_);
      for (Local* l : locals_) {
        std::lock_guard<std::mutex> lg(l->mu);
        out_.append(l->buf);
        l->buf.clear();
      }
    }
    size_t off = 0;
    while (off < out_.size()) {
      // Retries after EINTR and continues after partial writes.
      ssize_t n = ::write(STDOUT_FILENO, out_.data() + off, out_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nowhere to write: the lines are dropped
      off += static_cast<size_t>(n);
    }
    // Keeps up to 256 KiB of capacity between flushes.
    if (out_.capacity() > kBatch * 4) std::string().swap(out_);
    else out_.clear();
  }

 private:
  struct Local {
    std::mutex mu;
    std::string buf;
  };
  // Registers the thread's buffer; a thread that ends leaves its lines
  // to the next write.
  struct Holder {
    LineWriter* w;
    Local* l;
    // Each logging thread gets its own heap buffer; the first thread to register also starts the
    // detached writer.
    Holder(LineWriter* writer) : w(writer), l(new Local) {
      std::lock_guard<std::mutex> g(w->reg_mu_);
      w->locals_.push_back(l);
      if (!w->started_) {
        w->started_ = true;
        std::thread([writer] { writer->Loop(); }).detach();
      }
    }
    // A thread that ends moves its pending lines to orphan_, to be written at the next flush.
    ~Holder() {
      std::lock_guard<std::mutex> g(w->reg_mu_);
      w->orphan_.append(l->buf);
      std::erase(w->locals_, l);
      delete l;
    }
  };

  // The Holder is built on a thread's first Append and destroyed when that thread ends.
  Local& Mine() {
    thread_local Holder h(this);
    return *h.l;
  }

  // The mutex exists only because wait_for needs one. The 50 ms timeout gives the flush period,
  // and a missed notification only waits for the next timeout.
  void Loop() {
    std::mutex m;
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(m);
        cv_.wait_for(lk, std::chrono::milliseconds(50));
      }
      Flush();
    }
  }

  static constexpr size_t kBatch = 64 * 1024;
  static constexpr size_t kMaxPending = 8 << 20;
  std::mutex reg_mu_;    // locals_, orphan_, started_
  std::mutex write_mu_;  // out_ and the order of the writes
  std::condition_variable_any cv_;
  std::vector<Local*> locals_;
  std::string orphan_;
  std::string out_;
  bool started_ = false;
};

LineWriter& RequestLog() {
  // Never destroyed: request threads may still log while the process ends.
  static LineWriter* w = [] {
    auto* lw = new LineWriter();
    // atexit flushes lines still buffered when the process exits normally.
    std::atexit([] { FlushRequestLog(); });
    return lw;
  }();
  return *w;
}

}  // namespace

void FlushRequestLog() { RequestLog().Flush(); }

HandlerFunc Logger() {
  return NonBlocking([](Context& c) {
    // The time covers every handler after the logger, since Next runs them inside it.
    auto start = std::chrono::steady_clock::now();
    c.Next();
    if (c.HeaderCheckPassed()) return;  // logged when the whole request has run
    // Milliseconds with three decimals, from whole microseconds (no
    // floating-point formatting per request).
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // The time text changes once a second; each thread keeps its own.
    thread_local std::time_t when_at = 0;
    thread_local char when[32];
    // localtime_r and strftime run at most once per second on each thread.
    std::time_t now = std::time(nullptr);
    if (now != when_at) {
      std::tm tm {};
      localtime_r(&now, &tm);
      std::strftime(when, sizeof when, "%Y/%m/%d - %H:%M:%S", &tm);
      when_at = now;
    }
    const Request& r = c.Req();
    char line[2048];
    // The method is cut to 20 characters, the path to 1000 and the query to 500, so the line fits
    // the buffer.
    int n = std::snprintf(line, sizeof line, "[HTTP] %s | %3d | %8lld.%03lldms | %15s | %-7.20s \"%.1000s%s%.500s\"\n", when,
                          c.StatusCode(), us / 1000, us % 1000, r.remote_ip.c_str(), r.method.c_str(), r.path.c_str(),
                          r.raw_query.empty() ? "" : "?", r.raw_query.c_str());
    // snprintf returns the untruncated length, so the length is clamped to what the buffer holds.
    if (n > 0) RequestLog().Append(std::string_view(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1)));
  });
}

HandlerFunc Recovery() {
  // Catches exceptions thrown by any later handler that Next runs.
  return NonBlocking([](Context& c) {
    std::string what;
    try {
      c.Next();
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
    global::KVZ_LOG().Error("[Recovery] panic recovered",
                            {global::String("error", what), global::String("method", c.Method()),
                             global::String("path", c.Path())});
    // The headers, body and file set before the exception are dropped, so the answer is a bare 500
    // and the chain stops.
    c.Resp().headers.clear();
    c.Resp().body.clear();
    c.Resp().file.clear();
    c.AbortWithStatus(500);
  });
}

// ---- paths --------------------------------------------------------------------

std::string CleanPath(std::string_view p) {
  // Examples: "/a/../../b" gives "/b", "a/../../b" gives "../b", "" gives ".", and "/" stays "/".
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t dotdot_floor = 0;  // leading ".." kept for unrooted paths
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." never removes a ".." kept earlier: "../../x" stays "../../x" because dotdot_floor
      // rises with each one kept.
      if (parts.size() > dotdot_floor) parts.pop_back();
      else if (!rooted) {
        parts.push_back(seg);
        dotdot_floor = parts.size();
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Empty output arises for an unrooted path that cleans to nothing, such as "a/..".
  if (out.empty()) return ".";
  return out;
}

// A path with a NUL byte gives nullopt. The catch-all value already starts with '/', and CleanPath
// merges the doubled slash: root "public/" with "/../a.css" gives "public/a.css".
std::optional<std::string> SafeJoin(const std::string& root, std::string_view url_path) {
  if (url_path.find('\0') != std::string_view::npos) return std::nullopt;
  // Rooted first, so ".." can never climb above the tree.
  std::string rel = CleanPath("/" + std::string(url_path));
  std::string base = root.empty() ? "." : root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A path that cleans to the root gives the root with a trailing slash, which the static handler
  // stats as a directory and serves index.html from.
  if (rel == "/") return base + "/";
  return base + rel;
}

}  // namespace kvz::http
