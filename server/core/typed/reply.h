#pragma once
// What a typed handler answers: the envelope's code, message and data,
// written by the route's adapter through the one envelope writer of
// model/common. A handler that answered by itself (a file, a picture)
// returns Written.
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "core/typed/schema.h"
#include "model/common/response.h"
#include "utils/record/json.h"

namespace kvz::typed {

// No data: the envelope carries {}.
struct Empty {};

// A page of records: {"list": [...], "total", "page", "pageSize"}.
template <class T>
struct Page {
  using type = T;
  std::vector<T> List;
  int64_t Total = 0;
  int PageNum = 0;
  int PageSize = 0;
  // The list is written as null (a list that has no root at all).
  bool NullList = false;
};

// An answer without data.
struct Message {
  int code = response::SUCCESS;
  std::string msg;
};

// The handler wrote the reply itself.
struct Written {};

template <class R>
struct Reply {
  Reply(Message m) : code(m.code), msg(std::move(m.msg)) {}  // NOLINT: a plain answer converts
  Reply(int c, R d, std::string m) : code(c), data(std::move(d)), msg(std::move(m)) {}
  Reply(Written) : written(true) {}  // NOLINT
  int code = response::SUCCESS;
  std::optional<R> data;
  std::string msg;
  bool written = false;
};

inline Message Done(std::string msg = "操作成功") { return {response::SUCCESS, std::move(msg)}; }
inline Message Fail(std::string msg) { return {response::ERROR, std::move(msg)}; }
// Writes the cause to the error log under the text. The entry names the
// caller's file and line (zap.show-line), not this helper's: a handler's
// failure line points at the handler.
void LogFailure(const std::string& log_text, const Error& cause,
                std::source_location where = std::source_location::current());
// Fails with the fixed text; the cause goes to the error log only.
Message FailLogged(const std::string& text, const Error& cause, const std::string& log_text,
                   std::source_location where = std::source_location::current());
inline Message FailLogged(const std::string& text, const Error& cause,
                          std::source_location where = std::source_location::current()) {
  return FailLogged(text, cause, text + "!", where);
}

template <class R>
Reply<R> Ok(R data, std::string msg) {
  return Reply<R>(response::SUCCESS, std::move(data), std::move(msg));
}
template <class R>
Reply<R> FailWith(R data, std::string msg) {
  return Reply<R>(response::ERROR, std::move(data), std::move(msg));
}

template <class T>
Page<T> MakePage(std::vector<T> list, int64_t total, int page, int page_size) {
  Page<T> p;
  p.List = std::move(list);
  p.Total = total;
  p.PageNum = page;
  p.PageSize = page_size;
  return p;
}

template <class T>
struct IsPage<Page<T>> : std::true_type {
  using type = T;
};

namespace detail {
template <class T>
struct IsPageT : std::false_type {};
template <class T>
struct IsPageT<Page<T>> : std::true_type {};
}  // namespace detail

// The data's JSON: a page as the paged-list record, {} for Empty.
template <class R>
record::ojson DataJson(const R& data) {
  if constexpr (std::is_same_v<R, Empty>) {
    return response::EmptyData();
  } else if constexpr (IsJsonAs<R>::value) {
    return data.value;
  } else if constexpr (detail::IsPageT<R>::value) {
    response::PageResult p;
    p.List = data.NullList ? record::ojson(nullptr) : record::ojson::array();
    for (const auto& e : data.List) p.List.push_back(DataJson(e));
    p.Total = data.Total;
    p.Page = data.PageNum;
    p.PageSize = data.PageSize;
    return record::ToJson(p);
  } else {
    return record::ToJson(data);
  }
}

// DataJson's text, written without building the tree.
template <class R>
void AppendData(std::string& out, const R& data) {
  if constexpr (std::is_same_v<R, Empty>) {
    out += "{}";
  } else if constexpr (IsJsonAs<R>::value) {
    record::AppendDump(out, data.value);
  } else if constexpr (detail::IsPageT<R>::value) {
    out += "{\"list\":";
    if (data.NullList) {
      out += "null";
    } else {
      out += '[';
      record::detail::AppendEach(out, data.List.size(), [&](std::string& o, size_t i) { AppendData(o, data.List[i]); });
      out += ']';
    }
    out += ",\"total\":";
    record::AppendJsonInt(out, data.Total);
    out += ",\"page\":";
    record::AppendJsonInt(out, data.PageNum);
    out += ",\"pageSize\":";
    record::AppendJsonInt(out, data.PageSize);
    out += '}';
  } else {
    record::AppendJson(out, data);
  }
}

template <class R>
void Write(http::Context& c, const Reply<R>& r) {
  if (r.written) return;
  if (r.data) response::ResultWith(r.code, [&](std::string& out) { AppendData(out, *r.data); }, r.msg, c);
  else response::Result(r.code, response::EmptyData(), r.msg, c);
}

}  // namespace kvz::typed
