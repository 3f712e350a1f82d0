#pragma once
// Typed routes: a route names its request (the record, where it comes
// from and the rule tables it is checked with) and its handler returns its
// reply record. One adapter binds and checks the request, answering a
// failure with the binder's or checker's own text (code 7, data {}), then
// calls the handler and writes its reply in the envelope. The same
// declaration feeds the API description (core/typed/docs.h).
//
//   typed::POST<typed::Json<SysDictionary>>(group, "createSysDictionary", &DictionaryApi::Create, &api);
//
// where Create is `typed::Message Create(const SysDictionary&)`; a handler
// may also take the request context after the record, and a route without
// request uses typed::None.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/http/bind.h"
#include "core/http/context.h"
#include "core/http/engine.h"
#include "core/typed/docs.h"
#include "core/typed/reply.h"
#include "core/typed/schema.h"
#include "utils/error.h"
#include "utils/validator.h"

namespace kvz::typed {

// The admin binders: JSON through the record codec, the query string by
// the fields' form keys. Neither enforces the required flag.
struct JsonBinder {
  static constexpr bool kFlagRequired = false;
  template <class T>
  static Status Bind(http::Context& c, T& out) { return http::ShouldBindJSON(c, out); }
};
// JSON that is decoded as far as it goes: a body that does not decode is
// not answered, the handler gets what was decoded.
struct LenientJsonBinder {
  static constexpr bool kFlagRequired = false;
  template <class T>
  static Status Bind(http::Context& c, T& out) {
    (void)http::ShouldBindJSON(c, out);
    return ::kvz::Ok();
  }
};
struct QueryBinder {
  static constexpr bool kFlagRequired = false;
  template <class T>
  static Status Bind(http::Context& c, T& out) { return http::ShouldBindQuery(c, out); }
};
// No binding: the handler reads the values from the context; the record
// only describes them (the parts of a multipart form, say).
struct FormBinder {
  // The handler refuses what lacks a part its record marks required.
  static constexpr bool kFlagRequired = true;
  template <class T>
  static Status Bind(http::Context&, T&) { return ::kvz::Ok(); }
};

// Checks the whole record with a rule table.
template <const utils::Rules* R>
struct Verify {
  template <class T>
  static Status Check(const T& rec) { return utils::Verify(rec, *R); }
  static void Require(RequiredSet& rs) {
    for (const auto& [name, rules] : *R)
      for (const auto& r : rules) {
        if (r == "notEmpty") rs.names.insert(name);
        else AddRuleBounds(rs, name, r);
      }
  }
};
// Checks one member of the record with a rule table.
template <auto Member, const utils::Rules* R>
struct VerifyAt {
  template <class T>
  static Status Check(const T& rec) { return utils::Verify(rec.*Member, *R); }
  static void Require(RequiredSet& rs) { Verify<R>::Require(rs); }
};

// A list's search record: the keys (as the request is read) that filter
// or page the list. The description offers only these; the record's other
// fields are read and ignored. Checks nothing.
using Keys = std::vector<std::string_view>;
template <const Keys* K>
struct Filters {
  template <class T>
  static Status Check(const T&) { return ::kvz::Ok(); }
  static void Require(RequiredSet& rs) { rs.filters = K; }
};

// A text field that is empty or one of the values, which the service
// checks itself: documented as their enumeration. Checks nothing.
template <const char* Field, const std::vector<std::string>& (*Values)()>
struct OneOf {
  template <class T>
  static Status Check(const T&) { return ::kvz::Ok(); }
  static void Require(RequiredSet& rs) {
    auto& e = rs.choices[Field];
    e = {""};
    for (const auto& v : Values()) e.push_back(v);
  }
};

template <Source S, class Binder, class T, class... Checks>
struct Request {
  using Record = T;
  static constexpr Source source = S;
  static Status Bind(http::Context& c, T& out) {
    if (auto st = Binder::template Bind<T>(c, out); !st.ok()) return st;
    Status st = ::kvz::Ok();
    ((st.ok() ? (void)(st = Checks::Check(out)) : (void)0), ...);
    return st;
  }
  static RequiredSet Required() {
    RequiredSet rs;
    rs.flag_required = Binder::kFlagRequired;
    (Checks::Require(rs), ...);
    return rs;
  }
};

template <class T, class... C>
using Json = Request<Source::kBody, JsonBinder, T, C...>;
template <class T, class... C>
using LenientJson = Request<Source::kBody, LenientJsonBinder, T, C...>;
template <class T, class... C>
using Query = Request<Source::kQuery, QueryBinder, T, C...>;
template <class T>
using Form = Request<Source::kMultipart, FormBinder, T>;
// Query parameters the handler reads from the context itself (leniently,
// one by one); the record only describes them.
template <class T>
using QueryText = Request<Source::kQuery, FormBinder, T>;
// A JSON body the handler binds itself, after checks of its own that come
// first (the set-up routes refuse by state before they read anything).
template <class T>
using JsonByHandler = Request<Source::kBody, FormBinder, T>;

// A route without request record.
struct None {
  static constexpr Source source = Source::kNone;
};

namespace detail {

template <class R>
struct ReplyData {
  using type = Empty;
};
template <class R>
struct ReplyData<Reply<R>> {
  using type = R;
};

template <class R>
Reply<typename ReplyData<R>::type> AsReply(R&& r) {
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, Message>) return Reply<Empty>(std::forward<R>(r));
  else if constexpr (std::is_same_v<std::remove_cvref_t<R>, Written>) return Reply<Empty>(Written{});
  else return std::forward<R>(r);
}

template <class Kind, class F>
auto ResultType() {
  if constexpr (std::is_same_v<Kind, None>) {
    if constexpr (std::is_invocable_v<F&, http::Context&>) return std::type_identity<std::invoke_result_t<F&, http::Context&>>();
    else return std::type_identity<std::invoke_result_t<F&>>();
  } else {
    using T = typename Kind::Record;
    if constexpr (std::is_invocable_v<F&, T&&, http::Context&>)
      return std::type_identity<std::invoke_result_t<F&, T&&, http::Context&>>();
    else return std::type_identity<std::invoke_result_t<F&, T&&>>();
  }
}

template <class Kind, class F>
using ResultOf = typename decltype(ResultType<Kind, F>())::type;

template <class R>
record::ojson DataSchema(Components& comps) {
  if constexpr (std::is_same_v<R, Empty>) return {{"type", "object"}};
  else return SchemaOf<R>(comps, nullptr);
}

}  // namespace detail

// The adapter of a request kind and a handler.
template <class Kind, class F>
Op Route(F f) {
  using Result = std::remove_cvref_t<decltype(detail::AsReply(std::declval<detail::ResultOf<Kind, F>>()))>;
  using Data = typename detail::ReplyData<Result>::type;
  Op op;
  op.run = [f = std::move(f)](http::Context& c) mutable {
    if constexpr (std::is_same_v<Kind, None>) {
      if constexpr (std::is_invocable_v<F&, http::Context&>) Write(c, detail::AsReply(f(c)));
      else Write(c, detail::AsReply(f()));
    } else {
      typename Kind::Record req{};
      if (auto st = Kind::Bind(c, req); !st.ok()) return response::FailWithMessage(st.error().text(), c);
      if constexpr (std::is_invocable_v<F&, decltype(req)&&, http::Context&>) Write(c, detail::AsReply(f(std::move(req), c)));
      else Write(c, detail::AsReply(f(std::move(req))));
    }
  };
  op.doc.source = Kind::source;
  op.doc.list = detail::IsPageT<Data>::value;
  if constexpr (!std::is_same_v<Kind, None>) {
    op.doc.filtered = Kind::Required().filters != nullptr;
    op.doc.request = [](Components& comps) {
      RequiredSet rs = Kind::Required();
      rs.form_keys = Kind::source == Source::kQuery;
      return SchemaOf<typename Kind::Record>(comps, &rs);
    };
  }
  if constexpr (std::is_same_v<detail::ResultOf<Kind, F>, Written>) {
    // A handler that writes its own reply (a file) answers no envelope.
    op.doc.envelope = false;
    op.doc.reply = [](Components&) { return record::ojson{{"type", "string"}, {"format", "binary"}}; };
    // A request that does not bind or check is refused in the envelope.
    op.doc.refused_in_envelope = !std::is_same_v<Kind, None>;
  } else {
    op.doc.reply = [](Components& comps) { return detail::DataSchema<Data>(comps); };
  }
  return op;
}

// A member function of a handler object.
template <class Kind, class M, class Api>
Op Route(M Api::*fn, Api* api) {
  return Route<Kind>([fn, api](auto&&... a) -> decltype((api->*fn)(std::forward<decltype(a)>(a)...)) {
    return (api->*fn)(std::forward<decltype(a)>(a)...);
  });
}

template <class Kind, class... A>
void GET(http::RouterGroup* g, std::string_view p, A&&... a) { Add(g, "GET", p, Route<Kind>(std::forward<A>(a)...)); }
template <class Kind, class... A>
void POST(http::RouterGroup* g, std::string_view p, A&&... a) { Add(g, "POST", p, Route<Kind>(std::forward<A>(a)...)); }
template <class Kind, class... A>
void PUT(http::RouterGroup* g, std::string_view p, A&&... a) { Add(g, "PUT", p, Route<Kind>(std::forward<A>(a)...)); }
template <class Kind, class... A>
void DELETE(http::RouterGroup* g, std::string_view p, A&&... a) { Add(g, "DELETE", p, Route<Kind>(std::forward<A>(a)...)); }

}  // namespace kvz::typed
