/*
 * Keeps one process-wide table, behind one mutex, from engine, method and full path to a typed
 * route's description. Add registers the handler on the group, takes the full path from the
 * engine's last route, marks the description secured when the group's chain holds a TokenGuard,
 * and files it. DescribeHeader and FindDoc later reach the entry under that same key. The failure
 * helpers send the cause to the error log.
 */
#include "core/typed/docs.h"

#include <map>
#include <mutex>
#include <tuple>

#include "core/typed/route.h"
#include "global/log.h"

namespace kvz::typed {

namespace {

using Key = std::tuple<const http::Engine*, std::string, std::string>;

// Function-local statics are built on first use, so filing during static set-up finds them ready.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::map<Key, OperationDoc>& Table() {
  static std::map<Key, OperationDoc> t;
  return t;
}

}  // namespace

void FileDoc(const http::Engine& engine, std::string_view method, std::string_view path, OperationDoc doc) {
  std::lock_guard lk(Lock());
  // Filing again under the same key replaces the earlier description.
  Table()[Key{&engine, std::string(method), std::string(path)}] = std::move(doc);
}

std::optional<OperationDoc> FindDoc(const http::Engine& engine, std::string_view method, std::string_view path) {
  std::lock_guard lk(Lock());
  auto it = Table().find(Key{&engine, std::string(method), std::string(path)});
  if (it == Table().end()) return std::nullopt;
  // Returns a copy, so the caller may keep it after the lock is released.
  return it->second;
}

bool ChecksToken(const http::HandlersChain& chain) {
  for (const auto& h : chain) {
    if (h.target<TokenGuard>()) return true;
    // A guard counts when wrapped in a NonBlockingHandler too.
    if (const auto* nb = h.target<http::NonBlockingHandler>(); nb && nb->fn.target<TokenGuard>()) return true;
  }
  return false;
}

void Add(http::RouterGroup* group, std::string_view method, std::string_view relative, Op op,
         http::HandlersChain extra) {
  extra.push_back(std::move(op.run));
  group->Handle(method, relative, std::move(extra));
  http::Engine& engine = group->engine();
  // The route just added is the engine's last one: its full path.
  auto routes = engine.Routes();
  // Only the group's own handlers decide this; the extra handlers of this call do not.
  op.doc.secured = ChecksToken(group->Handlers());
  FileDoc(engine, routes.back().method, routes.back().path, std::move(op.doc));
}

void DescribeHeader(http::RouterGroup* group, std::string_view method, std::string_view relative,
                    std::string name, std::string description) {
  // This must yield the path Add filed; a route not filed yet gets no header, silently.
  const std::string full = http::CleanPath(std::string(group->BasePath()) + "/" + std::string(relative));
  std::lock_guard lk(Lock());
  auto it = Table().find(Key{&group->engine(), std::string(method), full});
  if (it != Table().end()) it->second.headers.emplace_back(std::move(name), std::move(description));
}

void LogFailure(const std::string& log_text, const Error& cause, std::source_location where) {
  global::KVZ_LOG().Error(log_text, {global::Err(cause)}, where);
}

Message FailLogged(const std::string& text, const Error& cause, const std::string& log_text,
                   std::source_location where) {
  LogFailure(log_text, cause, where);
  // The client sees only the fixed text.
  return Fail(text);
}

}  // namespace kvz::typed
