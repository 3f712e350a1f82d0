#pragma once
// The call context that every store operation takes first: values keyed by
// name (the query context among them) and cancellation. A context is an
// immutable chain; deriving one never changes its parent.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace kvz::ent {

class Context {
 public:
  Context() = default;  // the background context: no values, never cancelled
  static Context Background() { return Context(); }

  Context WithValue(std::string key, std::any value) const;
  // The value stored under the key by this context or an ancestor, nearest first.
  const std::any* Value(std::string_view key) const;

  // A child that is cancelled when the returned function is called or when
  // this context is cancelled.
  std::pair<Context, std::function<void()>> WithCancel() const;
  bool Done() const;
  // "context canceled" once cancelled, else success.
  Status Err() const;

 private:
  struct Node {
    std::shared_ptr<const Node> parent;
    std::string key;
    std::any value;
    std::shared_ptr<std::atomic<bool>> cancelled;  // set on cancel-scope nodes only
  };
  explicit Context(std::shared_ptr<const Node> n) : n_(std::move(n)) {}
  std::shared_ptr<const Node> n_;
};

// The record that each query builder carries and that interceptors find in
// the call context: which read runs, on which entity, with what bounds.
struct QueryContext {
  std::string Op;
  std::string Type;
  std::optional<bool> Unique;
  std::optional<int> Limit;
  std::optional<int> Offset;
  std::vector<std::string> Fields;
};

// The query context that the call context carries, if any.
std::shared_ptr<QueryContext> QueryFromContext(const Context& ctx);
// Names the running read in qc unless the call context already carries a
// query context (the outermost operation's name wins).
Context setContextOp(const Context& ctx, const std::shared_ptr<QueryContext>& qc, std::string op);

}  // namespace kvz::ent
