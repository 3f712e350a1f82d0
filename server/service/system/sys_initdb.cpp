/*
 * Runs database setup through a registry of sub-initialisers, each registered with an order number
 * and a unique name. createTables and initData walk a list of these initialisers in sequence. Each
 * step passes its immutable InitContext on to the next, so later steps can read values that
 * earlier ones added. checkInputs lets the resumable initialisers validate their inputs first.
 * PrintInfo reports progress.
 */
#include "service/system/sys_initdb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace kvz::service::system {

const Error ErrMissingDBContext("missing db in context");
const Error ErrMissingDependentContext("missing dependent value in context");
const Error ErrDBTypeMismatch("db type mismatch");

// Builds a new head node that points at the old one, so the original context is left unchanged and
// shares its chain. Adding an existing key shadows the old value rather than replacing it.
InitContext InitContext::WithValue(std::string key, std::any value) const {
  InitContext c;
  c.head_ = std::make_shared<const Node>(Node{std::move(key), std::move(value), head_});
  return c;
}

// Searches from newest to oldest, so the latest value for a key wins. Returns null if no node has
// the key.
const std::any* InitContext::Value(const std::string& key) const {
  for (const Node* n = head_.get(); n; n = n->parent.get())
    if (n->key == key) return &n->value;
  return nullptr;
}

Status InitRegistry::Register(int order, std::shared_ptr<SubInitializer> init) {
  std::string name = init->InitializerName();
  // A duplicate name is rejected and the registry is left unchanged. Order values may repeat.
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) return Error("Name conflict on " + name);
  names_.push_back(name);
  initializers_.push_back({order, std::move(init)});
  return Ok();
}

void InitRegistry::Sort() {
  // A stable sort keeps equal orders in registration order, so two initialisers at order 10 run in
  // the order they were registered.
  std::stable_sort(initializers_.begin(), initializers_.end(),
                   [](const orderedInitializer& a, const orderedInitializer& b) { return a.order < b.order; });
}

void InitRegistry::Clear() {
  initializers_.clear();
  names_.clear();
}

InitRegistry& Registry() {
  static InitRegistry r;
  return r;
}

void RegisterInit(int order, std::shared_ptr<SubInitializer> init) {
  auto st = Registry().Register(order, std::move(init));
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.error().text().c_str());
    std::fflush(stderr);
    // A name conflict is fatal: the message goes to stderr and the process exits with status 2.
    std::exit(2);
  }
}

Status createTables(const InitContext& ctx, initSlice& inits) {
  InitContext cur = ctx;
  for (auto& e : inits) {
    // An initialiser whose table already exists is skipped and the context is left as it was. The
    // first failure ends the loop.
    if (e.init->TableCreated(cur)) continue;
    auto next = e.init->MigrateTable(cur);
    if (!next.ok()) return next.error();
    cur = *next;
  }
  return Ok();
}

Status checkInputs(const initSlice& inits) {
  for (const auto& e : inits) {
    // Only initialisers that are also ResumableInitializer are checked. The first error is
    // returned, prefixed with the initialiser's name.
    const auto* r = dynamic_cast<const ResumableInitializer*>(e.init.get());
    if (!r) continue;
    if (auto st = r->CheckInputs(); !st.ok())
      return Error(e.init->InitializerName() + ": " + st.error().text(), st.error());
  }
  return Ok();
}

void PrintInfo(std::string_view text) {
  // Computed once per process. Colour needs stdout to be a terminal, NO_COLOR to be unset and TERM
  // to be something other than "dumb".
  static const bool colour = [] {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && !std::getenv("NO_COLOR") && !(term && std::string(term) == "dumb");
  }();
  std::string out;
  if (colour) out += "\x1b[0;32m";
  out += text;
  if (colour) out += "\x1b[0m";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

Status initData(const InitContext& ctx, initSlice& inits, std::string_view db_type) {
  const std::string type(db_type);
  // An empty db_type only silences progress output; the work itself runs the same.
  const bool print = !type.empty();
  InitContext cur = ctx;
  for (auto& e : inits) {
    if (e.init->DataInserted(cur)) {
      // Skipped, yet done: the rows in place stand in for the ones it would
      // have inserted, for the initialisers after it.
      if (auto* r = dynamic_cast<ResumableInitializer*>(e.init.get())) {
        auto found = r->ExistingData(cur);
        if (!found.ok()) {
          if (print)
            PrintInfo("\n[" + type + "] --> " + e.init->InitializerName() + " 初始数据失败! \nerr: " +
                      found.error().text() + "\n");
          return found.error();
        }
        cur = *found;
      }
      if (print) PrintInfo("\n[" + type + "] --> " + e.init->InitializerName() + " 的初始数据已存在!\n");
      continue;
    }
    auto next = e.init->InitializeData(cur);
    if (!next.ok()) {
      if (print)
        PrintInfo("\n[" + type + "] --> " + e.init->InitializerName() + " 初始数据失败! \nerr: " + next.error().text() +
                  "\n");
      return next.error();
    }
    cur = *next;
    if (print) PrintInfo("\n[" + type + "] --> " + e.init->InitializerName() + " 初始数据成功!\n");
  }
  if (print) PrintInfo("\n[" + type + "] --> 初始数据成功!\n");
  return Ok();
}

}  // namespace kvz::service::system
