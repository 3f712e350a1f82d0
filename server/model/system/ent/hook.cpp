/*
 * Names ops and mutation types for error texts, and wraps plain functions as interceptors. A
 * function interceptor maps the next querier through its function. A traverse-only one hands the
 * next querier on unchanged and does its work only through Traverse.
 */
#include "model/system/ent/hook.h"

namespace kvz::ent {

std::string Op::String() const {
  switch (v_) {
    case 1: return "OpCreate";
    case 2: return "OpUpdate";
    case 4: return "OpUpdateOne";
    case 8: return "OpDelete";
    case 16: return "OpDeleteOne";
  }
  // Values that are not one of the five single bits fall through to here; a combined mask such as
  // 3 prints as "Op(3)".
  return "Op(" + std::to_string(v_) + ")";
}

std::string MutationTypeName(const Mutation* m) {
  if (!m) return "nullptr";
  return Demangle(typeid(*m));
}

std::string AnyTypeName(const std::any& a) {
  if (!a.has_value()) return "nullptr";
  return Demangle(a.type());
}

namespace {

class FuncInterceptor : public Interceptor {
 public:
  explicit FuncInterceptor(std::function<Querier(Querier)> f) : f_(std::move(f)) {}
  Querier Intercept(Querier next) override { return f_(std::move(next)); }

 private:
  std::function<Querier(Querier)> f_;
};

class FuncTraverser : public Interceptor, public Traverser {
 public:
  explicit FuncTraverser(std::function<Status(const Context&, const std::any&)> f) : f_(std::move(f)) {}
  // Returning next unchanged keeps this interceptor out of the query chain, so only its Traverse
  // step has any effect.
  Querier Intercept(Querier next) override { return next; }
  Status Traverse(const Context& ctx, const std::any& q) override { return f_(ctx, q); }

 private:
  std::function<Status(const Context&, const std::any&)> f_;
};

}  // namespace

InterceptorPtr InterceptFunc(std::function<Querier(Querier)> f) {
  return std::make_shared<FuncInterceptor>(std::move(f));
}
InterceptorPtr TraverseFunc(std::function<Status(const Context&, const std::any&)> f) {
  return std::make_shared<FuncTraverser>(std::move(f));
}

Error UninitializedHookError() { return Error(Prefixed("uninitialized hook") + std::string(kRuntimeHint)); }
Error UninitializedInterceptorError() {
  return Error(Prefixed("uninitialized interceptor") + std::string(kRuntimeHint));
}

}  // namespace kvz::ent
