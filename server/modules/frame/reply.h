#pragma once
// Replies of the host-module handlers, over the envelope
// {"code": ..., "data": ..., "msg": ...} with HTTP status 200.
#include <string>

#include "core/http/context.h"
#include "utils/error.h"
#include "utils/record/json.h"

namespace kvz::modules {

// The envelope with an already encoded data text.
void ReplyEnvelope(http::Context& c, int code, const std::string& data_json, const std::string& msg);

inline void Ok(http::Context& c) { ReplyEnvelope(c, 0, "{}", "操作成功"); }
inline void OkWithMessage(http::Context& c, const std::string& msg) { ReplyEnvelope(c, 0, "{}", msg); }
template <class T>
void OkWithDetailed(http::Context& c, const T& data, const std::string& msg) {
  ReplyEnvelope(c, 0, record::Marshal(data), msg);
}
inline void FailWithMessage(http::Context& c, const std::string& msg) { ReplyEnvelope(c, 7, "{}", msg); }

// A program that is not installed reads "error: <name> not found. Please
// install <name>"; every other error keeps its text.
std::string TransExecErrText(const Error& e);

// Failure prefixes of the host modules.
inline constexpr const char* kPrefixGet = "获取失败:";
inline constexpr const char* kPrefixOperate = "操作失败:";
inline constexpr const char* kPrefixExecute = "执行失败:";

}  // namespace kvz::modules
