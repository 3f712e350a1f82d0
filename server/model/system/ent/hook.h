#pragma once
// Write hooks, query interceptors and the three runners that every builder
// of every entity goes through. In every chain the first registered is the
// outermost.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/system/ent/context.h"
#include "model/system/ent/errors.h"
#include "model/system/ent/value.h"

namespace kvz::ent {

// The kind of change a mutation carries: one bit per kind.
class Op {
 public:
  constexpr Op() = default;
  constexpr explicit Op(uint32_t v) : v_(v) {}
  constexpr uint32_t value() const { return v_; }
  // Whether this op is one of the kinds in the mask.
  constexpr bool Is(Op mask) const { return (v_ & mask.v_) != 0; }
  // "OpCreate", ..., or "Op(<n>)" for any other value.
  std::string String() const;
  friend constexpr bool operator==(Op a, Op b) { return a.v_ == b.v_; }

 private:
  uint32_t v_ = 0;
};

inline constexpr Op OpCreate{1};
inline constexpr Op OpUpdate{2};
inline constexpr Op OpUpdateOne{4};
inline constexpr Op OpDelete{8};
inline constexpr Op OpDeleteOne{16};

// A pending change of one entity, seen by hooks through this interface.
class Mutation {
 public:
  virtual ~Mutation() = default;

  virtual std::vector<std::string> AddedEdges() const { return {}; }
  virtual Status AddField(std::string_view name, const Value& v) = 0;
  virtual std::pair<Value, bool> AddedField(std::string_view name) const = 0;
  virtual std::vector<std::string> AddedFields() const = 0;
  virtual std::vector<Value> AddedIDs(std::string_view) const { return {}; }
  virtual Status ClearEdge(std::string_view name) = 0;
  virtual Status ClearField(std::string_view name) = 0;
  virtual std::vector<std::string> ClearedEdges() const { return {}; }
  virtual std::vector<std::string> ClearedFields() const = 0;
  virtual bool EdgeCleared(std::string_view) const { return false; }
  virtual std::pair<Value, bool> Field(std::string_view name) const = 0;
  virtual bool FieldCleared(std::string_view name) const = 0;
  virtual std::vector<std::string> Fields() const = 0;
  virtual Result<Value> OldField(const Context& ctx, std::string_view name) = 0;
  virtual kvz::ent::Op Op() const = 0;
  virtual std::vector<std::string> RemovedEdges() const { return {}; }
  virtual std::vector<Value> RemovedIDs(std::string_view) const { return {}; }
  virtual Status ResetEdge(std::string_view name) = 0;
  virtual Status ResetField(std::string_view name) = 0;
  virtual Status SetField(std::string_view name, const Value& v) = 0;
  virtual std::string Type() const = 0;
};

using MutationPtr = std::shared_ptr<Mutation>;

// The name of the mutation's concrete type, or "nullptr".
std::string MutationTypeName(const Mutation* m);
// The name of the type an any holds, or "nullptr" when it holds nothing.
std::string AnyTypeName(const std::any& a);

// Mutator: runs a mutation and gives a result value (a record reference or a
// row count) or an error. A plain function serves.
using Mutator = std::function<Result<std::any>(const Context&, MutationPtr)>;
// Hook: wraps the next mutator. An empty function is an absent hook.
using Hook = std::function<Mutator(Mutator)>;

// Querier: runs a query (the query builder, handed on as any) and gives a
// result value or an error.
using Querier = std::function<Result<std::any>(const Context&, std::any)>;

class Interceptor {
 public:
  virtual ~Interceptor() = default;
  virtual Querier Intercept(Querier next) = 0;
};
using InterceptorPtr = std::shared_ptr<Interceptor>;

// An interceptor that also offers traversal: query preparation runs it before
// any chain is built.
class Traverser {
 public:
  virtual ~Traverser() = default;
  virtual Status Traverse(const Context& ctx, const std::any& query) = 0;
};

// An interceptor made of a function.
InterceptorPtr InterceptFunc(std::function<Querier(Querier)> f);
// An interceptor that only traverses.
InterceptorPtr TraverseFunc(std::function<Status(const Context&, const std::any&)> f);

Error UninitializedHookError();
Error UninitializedInterceptorError();

// Runs the save step inside the hook chain. V is the builder's result type
// (int64_t or a record reference), M its mutation type.
template <class V, class M>
Result<V> withHooks(const Context& ctx, const std::function<Result<V>(const Context&)>& exec,
                    const std::shared_ptr<M>& mutation, const std::vector<Hook>& hooks) {
  if (hooks.empty()) return exec(ctx);
  Mutator mut = [&exec, mutation](const Context& c, MutationPtr m) -> Result<std::any> {
    auto own = std::dynamic_pointer_cast<M>(m);
    if (!own) return Error("unexpected mutation type " + MutationTypeName(m.get()));
    if (own != mutation) *mutation = *own;
    auto r = exec(c);
    if (!r.ok()) return r.error();
    return std::any(std::move(r).value());
  };
  for (size_t i = hooks.size(); i-- > 0;) {
    if (!hooks[i]) return UninitializedHookError();
    mut = hooks[i](std::move(mut));
  }
  auto out = mut(ctx, mutation);
  if (!out.ok()) return out.error();
  if (auto* v = std::any_cast<V>(&out.value())) return std::move(*v);
  return Error("unexpected node type " + AnyTypeName(out.value()) + " returned from " + TypeName<M>());
}

// Runs the fetch step inside the interceptor chain. The list has no gaps:
// query preparation refused absent interceptors before.
template <class V, class Q>
Result<V> withInterceptors(const Context& ctx, const Q& query, Querier inner,
                           const std::vector<InterceptorPtr>& inters) {
  Querier q = std::move(inner);
  for (size_t i = inters.size(); i-- > 0;) q = inters[i]->Intercept(std::move(q));
  auto out = q(ctx, std::any(query));
  if (!out.ok()) return out.error();
  if (auto* v = std::any_cast<V>(&out.value())) return std::move(*v);
  return Error("unexpected type " + AnyTypeName(out.value()) + " returned from " + TypeName<Q>() +
               ". expected type: " + TypeName<V>());
}

// Runs a select or group-by scan inside the interceptor chain and copies its
// result into the target.
template <class Q, class T>
Status scanWithInterceptors(const Context& ctx, const Q& root,
                            const std::function<Status(const Context&, const Q&, std::vector<T>*)>& scan,
                            const std::vector<InterceptorPtr>& inters, std::vector<T>* target) {
  Querier q = [&scan, target](const Context& c, std::any query) -> Result<std::any> {
    auto* qq = std::any_cast<Q>(&query);
    if (!qq) return Error("unexpected query type " + AnyTypeName(query));
    if (auto st = scan(c, *qq, target); !st.ok()) return st.error();
    return std::any(target);
  };
  for (size_t i = inters.size(); i-- > 0;) q = inters[i]->Intercept(std::move(q));
  auto out = q(ctx, std::any(root));
  if (!out.ok()) return out.error();
  std::any& v = out.value();
  if (auto* p = std::any_cast<std::vector<T>*>(&v)) {
    if (*p && *p != target) *target = **p;
  } else if (auto* l = std::any_cast<std::vector<T>>(&v)) {
    if (!l->empty()) *target = std::move(*l);
  }
  return Ok();
}

}  // namespace kvz::ent
