#pragma once
// The reply envelope {"code", "data", "msg"}, always with HTTP status 200,
// and the helpers through which handlers answer. Code 0 is success, 7
// failure.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http/context.h"
#include "utils/error.h"
#include "utils/record/json.h"
#include "utils/record/json_writer.h"
#include "utils/record/record.h"

namespace kvz::response {

inline constexpr int ERROR = 7;
inline constexpr int SUCCESS = 0;

struct Response {
  int Code = 0;
  record::ojson Data;
  std::string Msg;
};

// The paged-list data.
struct PageResult {
  record::ojson List;
  int64_t Total = 0;
  int Page = 0;
  int PageSize = 0;
};

// The one writer: the envelope as JSON with HTTP status 200.
void Result(int code, const record::ojson& data, std::string_view msg, http::Context& c);

// The envelope written straight into its text, data(out) appending the
// data's JSON: the same bytes as Result, without a tree of the data.
template <class F>
void ResultWith(int code, F&& data, std::string_view msg, http::Context& c) {
  std::string out = "{\"code\":";
  record::AppendJsonInt(out, code);
  out += ",\"data\":";
  data(out);
  out += ",\"msg\":";
  record::AppendJsonString(out, msg);
  out += '}';
  c.JSONText(200, std::move(out));
}

template <class T>
void Result(int code, const T& data, std::string_view msg, http::Context& c) {
  if constexpr (std::is_same_v<T, record::ojson>) Result(code, data, msg, c);
  else ResultWith(code, [&](std::string& out) { record::AppendJson(out, data); }, msg, c);
}

// A fresh empty object, written as {} (never null).
inline record::ojson EmptyData() { return record::ojson::object(); }

inline void Ok(http::Context& c) { Result(SUCCESS, EmptyData(), "操作成功", c); }
inline void OkWithMessage(std::string_view message, http::Context& c) { Result(SUCCESS, EmptyData(), message, c); }
template <class T>
void OkWithData(const T& data, http::Context& c) { Result(SUCCESS, data, "查询成功", c); }
template <class T>
void OkWithDetailed(const T& data, std::string_view message, http::Context& c) { Result(SUCCESS, data, message, c); }
inline void FailWithMessage(std::string_view message, http::Context& c) { Result(ERROR, EmptyData(), message, c); }
template <class T>
void FailWithDetailed(const T& data, std::string_view message, http::Context& c) { Result(ERROR, data, message, c); }

// A program that could not start because it is not installed becomes
// "error: <name> not found. Please install <name>"; every other error (and
// an error that only wraps such a failure) is returned unchanged.
Error TransExecErr(const Error& err);

}  // namespace kvz::response

KVZ_RECORD(kvz::response::Response,
           KVZ_FIELD(kvz::response::Response, Code).key("code"),
           KVZ_FIELD(kvz::response::Response, Data).key("data"),
           KVZ_FIELD(kvz::response::Response, Msg).key("msg"));

KVZ_RECORD(kvz::response::PageResult,
           KVZ_FIELD(kvz::response::PageResult, List).key("list"),
           KVZ_FIELD(kvz::response::PageResult, Total).key("total"),
           KVZ_FIELD(kvz::response::PageResult, Page).key("page"),
           KVZ_FIELD(kvz::response::PageResult, PageSize).key("pageSize"));
