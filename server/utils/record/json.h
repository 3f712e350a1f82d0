#pragma once
// JSON codec over record descriptions.
//
// Encoding writes a record's fields in declaration order (embedded records
// flattened, kNoJson left out, kOmitEmpty left out when zero) and a map's
// members sorted by key. Dump() gives the text peers expect: <, >, &, U+2028
// and U+2029 escaped, invalid UTF-8 replaced by U+FFFD, whole floats
// without a fraction.
//
// Decoding matches a key exactly, else ignoring ASCII case; unknown keys
// are ignored; null leaves the zero value (and empties an optional); a type
// mismatch is reported with a clear text while the other fields still decode
// (the first error is returned).
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/error.h"
#include "utils/record/codec_traits.h"

namespace kvz::record {

using ojson = nlohmann::ordered_json;

template <class T>
ojson ToJson(const T& v);

namespace detail {

template <class T>
ojson EncodeValue(const T& v, bool as_string = false) {
  if constexpr (std::is_same_v<T, std::string>) return v;
  else if constexpr (std::is_same_v<T, bool>) return as_string ? ojson(v ? "true" : "false") : ojson(v);
  else if constexpr (is_integer_v<T>) {
    if (as_string) return std::to_string(v);
    if constexpr (std::is_signed_v<T>) return static_cast<int64_t>(v);
    else return static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = static_cast<double>(v);
    if (!std::isfinite(d)) return nullptr;
    if (std::trunc(d) == d && std::fabs(d) < 1e15) return static_cast<int64_t>(d);
    return d;
  } else if constexpr (std::is_same_v<T, Time>) return v.RFC3339Nano();
  else if constexpr (IsDuration<T>::value)
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count());
  else if constexpr (IsOptional<T>::value) return v ? EncodeValue(*v, as_string) : ojson(nullptr);
  else if constexpr (IsVector<T>::value) {
    ojson a = ojson::array();
    for (const auto& e : v) a.push_back(EncodeValue(e));
    return a;
  } else if constexpr (IsStringMap<T>::value) {
    ojson o = ojson::object();
    for (const auto& [k, e] : v) o[k] = EncodeValue(e);
    return o;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) return ojson::parse(v.dump());
  else if constexpr (std::is_same_v<T, ojson>) return v;
  else if constexpr (is_record_v<T>) return ToJson(v);
  else static_assert(sizeof(T) == 0, "type has no JSON form");
}

template <class T>
void EncodeRecordInto(const T& obj, ojson& out) {
  ForEach(obj, [&](const auto& fd, const auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if (fd.has(kNoJson)) return;
    if constexpr (is_record_v<M>) {
      if (fd.has(kEmbedded)) { EncodeRecordInto(m, out); return; }
    }
    if (fd.has(kOmitEmpty) && IsZeroValue(m)) return;
    out[std::string(fd.JsonKey())] = EncodeValue(m, fd.has(kJsonString));
  });
}

template <class J>
std::string JsonTypeText(const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number " + j.dump();
    default: return "null";
  }
}

struct DecodeCtx {
  std::string path;  // "Record.key" of the field being decoded
  std::optional<Error> first;
  void Fail(std::string text) {
    if (!first) first = Error(std::move(text), "json");
  }
};

template <class T, class J>
void Mismatch(DecodeCtx& cx, const J& j) {
  if (cx.path.empty())
    cx.Fail(fmt::format("json: cannot unmarshal {} into value of type {}", JsonTypeText(j), TypeName<T>()));
  else
    cx.Fail(fmt::format("json: cannot unmarshal {} into field {} of type {}", JsonTypeText(j), cx.path, TypeName<T>()));
}

template <class T, class J>
void DecodeRecord(const J& j, T& out, DecodeCtx& cx);

template <class T, class J>
void DecodeValue(const J& j, T& out, DecodeCtx& cx, bool from_string = false) {
  if (j.is_null()) {
    if constexpr (IsOptional<T>::value) out.reset();
    return;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) out = j.template get<std::string>();
    else Mismatch<T>(cx, j);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) out = j.template get<bool>();
    else if (from_string && j.is_string() && (j == "true" || j == "false")) out = j == "true";
    else Mismatch<T>(cx, j);
  } else if constexpr (is_integer_v<T> || std::is_floating_point_v<T>) {
    J num = j;
    if (from_string && j.is_string()) {
      const std::string& text = j.template get_ref<const std::string&>();
      try {
        num = J::parse(text);
      } catch (...) {
        num = j;
      }
      // An integer literal that the parser could only hold as a double lies
      // outside every integer field's range.
      if constexpr (is_integer_v<T>) {
        if (num.is_number_float() && text.find_first_of(".eE") == std::string::npos) {
          Mismatch<T>(cx, j);
          return;
        }
      }
      if (!num.is_number()) {
        cx.Fail(fmt::format("json: invalid use of ,string struct tag, trying to unmarshal {} into {}", j.dump(), TypeName<T>()));
        return;
      }
    }
    if (!num.is_number()) { Mismatch<T>(cx, num); return; }
    if constexpr (std::is_floating_point_v<T>) {
      out = static_cast<T>(num.template get<double>());
    } else {
      if (num.is_number_float()) {
        // The bounds as exact doubles: T's range is [-2^digits, 2^digits)
        // for a signed T and [0, 2^digits) for an unsigned one. Casting
        // T's maximum instead would round up to 2^digits for 64 bits and
        // let that value through to an undefined conversion.
        double d = num.template get<double>();
        const double top = std::ldexp(1.0, std::numeric_limits<T>::digits);
        const double bottom = std::is_signed_v<T> ? -top : 0.0;
        if (!std::isfinite(d) || std::trunc(d) != d || d < bottom || d >= top) {
          Mismatch<T>(cx, num);
          return;
        }
        out = static_cast<T>(d);
      } else if (num.is_number_unsigned()) {
        auto u = num.template get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) { Mismatch<T>(cx, num); return; }
        out = static_cast<T>(u);
      } else {
        auto i = num.template get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
          if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            Mismatch<T>(cx, num);
            return;
          }
        } else {
          if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
              i > static_cast<int64_t>(std::numeric_limits<T>::max())) {
            Mismatch<T>(cx, num);
            return;
          }
        }
        out = static_cast<T>(i);
      }
    }
  } else if constexpr (std::is_same_v<T, Time>) {
    if (!j.is_string()) { Mismatch<T>(cx, j); return; }
    auto t = Time::ParseRFC3339(j.template get<std::string>());
    if (t.ok()) out = *t;
    else cx.Fail(t.error().text());
  } else if constexpr (IsDuration<T>::value) {
    if (!j.is_number_integer() ||
        (j.is_number_unsigned() && j.template get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))) {
      Mismatch<T>(cx, j);
      return;
    }
    out = std::chrono::duration_cast<T>(std::chrono::nanoseconds(j.template get<int64_t>()));
  } else if constexpr (IsOptional<T>::value) {
    typename IsOptional<T>::type v{};
    if (out) v = *out;
    DecodeValue(j, v, cx, from_string);
    out = std::move(v);
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) { Mismatch<T>(cx, j); return; }
    T v;
    v.reserve(j.size());
    for (const auto& e : j) {
      typename IsVector<T>::type x{};
      DecodeValue(e, x, cx);
      v.push_back(std::move(x));
    }
    out = std::move(v);
  } else if constexpr (IsStringMap<T>::value) {
    if (!j.is_object()) { Mismatch<T>(cx, j); return; }
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename IsStringMap<T>::type x{};
      DecodeValue(it.value(), x, cx);
      out[it.key()] = std::move(x);
    }
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, ojson>) {
    out = T::parse(j.dump());
  } else if constexpr (is_record_v<T>) {
    if (!j.is_object()) { Mismatch<T>(cx, j); return; }
    DecodeCtx inner;
    DecodeRecord(j, out, inner);
    if (inner.first && !cx.first) cx.first = inner.first;
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

template <class J>
const J* FindKey(const J& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it != obj.end()) return &*it;
  for (auto i = obj.begin(); i != obj.end(); ++i)
    if (EqualFoldAscii(i.key(), key)) return &i.value();
  return nullptr;
}

template <class T, class J>
void DecodeRecord(const J& j, T& out, DecodeCtx& cx) {
  ForEach(out, [&](const auto& fd, auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if (fd.has(kNoJson)) return;
    if constexpr (is_record_v<M>) {
      if (fd.has(kEmbedded)) { DecodeRecord(j, m, cx); return; }
    }
    const J* v = FindKey(j, fd.JsonKey());
    if (!v) return;
    std::string saved = cx.path;
    cx.path = ShortName<T>() + "." + std::string(fd.JsonKey());
    DecodeValue(*v, m, cx, fd.has(kJsonString));
    cx.path = std::move(saved);
  });
}

}  // namespace detail

template <class T>
ojson ToJson(const T& v) {
  if constexpr (is_record_v<T>) {
    ojson o = ojson::object();
    detail::EncodeRecordInto(v, o);
    return o;
  } else {
    return detail::EncodeValue(v);
  }
}

// Decodes j into out; out keeps the values of fields that j does not name.
template <class J, class T>
Status FromJson(const J& j, T& out) {
  detail::DecodeCtx cx;
  detail::DecodeValue(j, out, cx);
  if (cx.first) return *cx.first;
  return {};
}

// The peers' text form of a JSON value (see the header comment).
std::string Dump(const ojson& j);
std::string Dump(const nlohmann::json& j);

// One JSON string literal, escaped as Dump() escapes the strings of a value
// (quotes, backslashes, control characters; invalid UTF-8 replaced by
// U+FFFD), for writers that build JSON text by hand, such as the log lines.
// The peer escaping of <, >, & and the line separators is left out on
// purpose: log lines are read by people and log tools, never by a browser.
void AppendString(std::string& out, std::string_view s);

// Encodes a value and dumps it.
template <class T>
std::string Marshal(const T& v) { return Dump(ToJson(v)); }

// Reads the first JSON value of a body and ignores what follows it. An
// empty (or blank) body is the error "EOF"; a value cut short is
// "unexpected EOF".
Result<nlohmann::json> ParseBody(std::string_view body);

namespace detail {

// What of a JSON text a decoder can use: the parser keeps only the members
// and elements that reach a field, so that the tree it builds stays within
// a small multiple of what the record itself holds, whatever the body
// carries besides. A value of the wrong kind is kept (a container without
// its content) so that the mismatch is still reported.
struct Shape {
  enum Kind { kAny, kScalar, kRecord, kList, kMap };
  Kind kind = kAny;
  std::vector<std::pair<std::string, const Shape*>> keys;  // kRecord, flattened
  const Shape* elem = nullptr;                             // kList, kMap
};

std::recursive_mutex& ShapeMutex();
const Shape* AnyShape();
const Shape* ScalarShape();

template <class T>
const Shape* ShapeOf();

template <class R>
void AddRecordKeys(Shape& s) {
  ForEachField<R>([&](const auto& fd) {
    using M = typename std::remove_cvref_t<decltype(fd)>::Member;
    if (fd.has(kNoJson)) return;
    if constexpr (is_record_v<M>) {
      if (fd.has(kEmbedded)) { AddRecordKeys<M>(s); return; }
    }
    s.keys.emplace_back(std::string(fd.JsonKey()), ShapeOf<M>());
  });
}

template <class T>
const Shape* ShapeOf() {
  if constexpr (IsOptional<T>::value) {
    return ShapeOf<typename IsOptional<T>::type>();
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, ojson>) {
    return AnyShape();
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value || is_record_v<T>) {
    // Built once; a record that holds itself (menu trees) meets its own,
    // still unfinished shape here, which is all it needs: the address.
    static Shape shape;
    static std::atomic<bool> ready{false};
    if (ready.load(std::memory_order_acquire)) return &shape;
    std::lock_guard<std::recursive_mutex> g(ShapeMutex());
    static bool building = false;
    if (!building) {
      building = true;
      if constexpr (IsVector<T>::value) {
        shape.kind = Shape::kList;
        shape.elem = ShapeOf<typename IsVector<T>::type>();
      } else if constexpr (IsStringMap<T>::value) {
        shape.kind = Shape::kMap;
        shape.elem = ShapeOf<typename IsStringMap<T>::type>();
      } else {
        shape.kind = Shape::kRecord;
        AddRecordKeys<T>(shape);
      }
      ready.store(true, std::memory_order_release);
    }
    return &shape;
  } else {
    return ScalarShape();
  }
}

}  // namespace detail

// ParseBody that keeps only what a decoder of the given shape can use.
Result<nlohmann::json> ParseBodyAs(std::string_view body, const detail::Shape* shape);

// ParseBody, then FromJson; nothing of the body that T has no field for is
// kept in memory while it is read.
template <class T>
Status Unmarshal(std::string_view body, T& out) {
  auto j = ParseBodyAs(body, detail::ShapeOf<T>());
  if (!j.ok()) return j.error();
  return FromJson(*j, out);
}

}  // namespace kvz::record
