#pragma once
// Replies of the host-module handlers, over the typed routes of
// core/typed (the envelope writer of model/common underneath).
//
// The module request kind binds with modules::BindBody, not with the admin
// JSON binder: the host modules read a body of null as an empty record,
// enforce the required flags and refuse NUL bytes, because their values
// reach host programs (see modules/frame/bind.h). The two binders differ
// on purpose and stay apart.
#include <string>
#include <utility>

#include "core/http/context.h"
#include "core/typed/route.h"
#include "modules/frame/bind.h"
#include "utils/error.h"

namespace kvz::modules {

struct BodyBinder {
  static constexpr bool kFlagRequired = true;
  template <class T>
  static Status Bind(http::Context& c, T& out) { return BindBody(c.Body(), out); }
};

// A module route's request body.
template <class T>
using Body = typed::Request<typed::Source::kBody, BodyBinder, T>;

// A program that is not installed reads "error: <name> not found. Please
// install <name>"; every other error keeps its text.
std::string TransExecErrText(const Error& e);

// Failure prefixes of the host modules.
inline constexpr const char* kPrefixGet = "获取失败:";
inline constexpr const char* kPrefixOperate = "操作失败:";
inline constexpr const char* kPrefixExecute = "执行失败:";

// A read: its record with ok_msg, or the prefix and the translated error.
template <class T>
typed::Reply<T> Read(Result<T> res, const char* prefix, std::string ok_msg) {
  if (!res.ok()) return typed::Fail(prefix + TransExecErrText(res.error()));
  return typed::Ok(std::move(*res), std::move(ok_msg));
}

// A read of a list, answered in its reply record's "list".
template <class Res, class L>
typed::Reply<Res> ReadList(Result<L> res, const char* prefix, std::string ok_msg) {
  if (!res.ok()) return typed::Fail(prefix + TransExecErrText(res.error()));
  Res r;
  r.list = std::move(*res);
  return typed::Ok(std::move(r), std::move(ok_msg));
}

// An action: "操作成功", or the prefix and the translated error.
typed::Message Act(const Status& st, const char* prefix);

// The typed route of a module handler: one that takes a record reads it
// from the body (BindBody), one without reads nothing.
template <class R>
typed::Op Handler(R (*fn)()) {
  return typed::Route<typed::None>(fn);
}
template <class R, class T>
typed::Op Handler(R (*fn)(const T&)) {
  return typed::Route<Body<T>>(fn);
}

// The route served on the I/O thread: for a handler that never waits.
inline typed::Op NonBlocking(typed::Op op) {
  op.run = http::NonBlocking(std::move(op.run));
  return op;
}

}  // namespace kvz::modules
