#include "service/system/sys_initdb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kvz::service::system {

const Error ErrMissingDBContext("missing db in context");
const Error ErrMissingDependentContext("missing dependent value in context");
const Error ErrDBTypeMismatch("db type mismatch");

InitContext InitContext::WithValue(std::string key, std::any value) const {
  InitContext c;
  c.head_ = std::make_shared<const Node>(Node{std::move(key), std::move(value), head_});
  return c;
}

const std::any* InitContext::Value(const std::string& key) const {
  for (const Node* n = head_.get(); n; n = n->parent.get())
    if (n->key == key) return &n->value;
  return nullptr;
}

Status InitRegistry::Register(int order, std::shared_ptr<SubInitializer> init) {
  std::string name = init->InitializerName();
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) return Error("Name conflict on " + name);
  names_.push_back(name);
  initializers_.push_back({order, std::move(init)});
  return Ok();
}

void InitRegistry::Sort() {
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
    std::exit(2);
  }
}

Status createTables(const InitContext& ctx, initSlice& inits) {
  InitContext cur = ctx;
  for (auto& e : inits) {
    if (e.init->TableCreated(cur)) continue;
    auto next = e.init->MigrateTable(cur);
    if (!next.ok()) return next.error();
    cur = *next;
  }
  return Ok();
}

Status initData(const InitContext& ctx, initSlice& inits) {
  InitContext cur = ctx;
  for (auto& e : inits) {
    if (e.init->DataInserted(cur)) continue;
    auto next = e.init->InitializeData(cur);
    if (!next.ok()) return next.error();
    cur = *next;
  }
  return Ok();
}

}  // namespace kvz::service::system
