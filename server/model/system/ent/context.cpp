/*
 * Implements the context chain. Each derived context is a new node that points at its parent.
 * Lookups walk from the newest node to the root. Cancellation is a shared flag on cancel-scope
 * nodes, and Done checks that flag all the way up the chain.
 */
#include "model/system/ent/context.h"

namespace kvz::ent {

namespace {
constexpr std::string_view kQueryKey = "\x01ent.query-context";
}

Context Context::WithValue(std::string key, std::any value) const {
  auto n = std::make_shared<Node>();
  n->parent = n_;
  n->key = std::move(key);
  n->value = std::move(value);
  return Context(std::move(n));
}

const std::any* Context::Value(std::string_view key) const {
  for (const Node* n = n_.get(); n; n = n->parent.get())
    if (!n->cancelled && n->key == key) return &n->value;
  return nullptr;
}

std::pair<Context, std::function<void()>> Context::WithCancel() const {
  auto n = std::make_shared<Node>();
  n->parent = n_;
  n->cancelled = std::make_shared<std::atomic<bool>>(false);
  auto flag = n->cancelled;
  return {Context(std::move(n)), [flag] { flag->store(true); }};
}

bool Context::Done() const {
  for (const Node* n = n_.get(); n; n = n->parent.get())
    if (n->cancelled && n->cancelled->load()) return true;
  return false;
}

Status Context::Err() const {
  if (Done()) return Error("context canceled", "context.canceled");
  return Ok();
}

std::shared_ptr<QueryContext> QueryFromContext(const Context& ctx) {
  const std::any* v = ctx.Value(kQueryKey);
  if (!v) return nullptr;
  // A value of another type stored under the key yields null instead of throwing.
  auto p = std::any_cast<std::shared_ptr<QueryContext>>(v);
  return p ? *p : nullptr;
}

Context setContextOp(const Context& ctx, const std::shared_ptr<QueryContext>& qc, std::string op) {
  // If a query context is already present, the context is returned unchanged and qc's Op is not
  // set.
  if (QueryFromContext(ctx)) return ctx;
  qc->Op = std::move(op);
  return ctx.WithValue(std::string(kQueryKey), qc);
}

}  // namespace kvz::ent
