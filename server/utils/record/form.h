#pragma once
// Query-string (form) binding over record descriptions: each field takes
// the values of its form key (exact match); a list takes every value, other
// kinds the first. An empty value is the zero value. Nested records read
// from the same set of keys.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "utils/error.h"
#include "utils/record/codec_traits.h"

namespace kvz::record {

using FormValues = std::map<std::string, std::vector<std::string>>;

// Query-component unescaping ("+" is a space, "%XY" a byte). A "%" that
// does not start a valid escape stays as it is; `valid`, when given, tells
// whether every escape was valid.
std::string QueryUnescape(std::string_view s, bool* valid = nullptr);

namespace fdetail {

Status ParseScalar(const std::string& s, std::string& out);
Status ParseScalar(const std::string& s, bool& out);
Status ParseScalar(const std::string& s, long long& out);
Status ParseScalar(const std::string& s, unsigned long long& out);
Status ParseScalar(const std::string& s, double& out);
Status ParseScalar(const std::string& s, Time& out);

template <class T>
Status SetScalar(const std::string& s, T& out) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, Time>) {
    return ParseScalar(s, out);
  } else if constexpr (is_integer_v<T> && std::is_signed_v<T>) {
    long long v = 0;
    auto st = ParseScalar(s, v);
    if (!st.ok()) return st;
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
      return Error(fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", s));
    out = static_cast<T>(v);
    return {};
  } else if constexpr (is_integer_v<T>) {
    unsigned long long v = 0;
    auto st = ParseScalar(s, v);
    if (!st.ok()) return st;
    if (v > std::numeric_limits<T>::max())
      return Error(fmt::format("strconv.ParseUint: parsing \"{}\": value out of range", s));
    out = static_cast<T>(v);
    return {};
  } else if constexpr (std::is_floating_point_v<T>) {
    double v = 0;
    auto st = ParseScalar(s, v);
    if (!st.ok()) return st;
    out = static_cast<T>(v);
    return {};
  } else {
    static_assert(sizeof(T) == 0, "type has no form value");
  }
}

template <class T>
Status BindRecord(const FormValues& values, T& out);

template <class T>
constexpr bool IsScalar() {
  return std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || std::is_same_v<T, Time>;
}
template <class T>
constexpr bool IsBindable() {
  if constexpr (IsOptional<T>::value) return IsBindable<typename IsOptional<T>::type>();
  else if constexpr (IsVector<T>::value) return IsScalar<typename IsVector<T>::type>();
  else return IsScalar<T>();
}

template <class M>
Status BindField(const std::vector<std::string>& vals, M& m) {
  if constexpr (IsOptional<M>::value) {
    typename IsOptional<M>::type v{};
    auto st = BindField(vals, v);
    if (!st.ok()) return st;
    m = std::move(v);
    return {};
  } else if constexpr (IsVector<M>::value) {
    M v;
    for (const auto& s : vals) {
      typename IsVector<M>::type x{};
      auto st = SetScalar(s, x);
      if (!st.ok()) return st;
      v.push_back(std::move(x));
    }
    m = std::move(v);
    return {};
  } else {
    return SetScalar(vals.front(), m);
  }
}

template <class T>
Status BindRecord(const FormValues& values, T& out) {
  Status result;
  ForEach(out, [&](const auto& fd, auto& m) {
    if (!result.ok()) return;
    using M = std::remove_cvref_t<decltype(m)>;
    if constexpr (is_record_v<M>) {
      result = BindRecord(values, m);
    } else if constexpr (IsBindable<M>()) {
      auto it = values.find(std::string(fd.FormKey()));
      if (it == values.end() || it->second.empty()) return;
      result = BindField(it->second, m);
    }
  });
  return result;
}

}  // namespace fdetail

// Parses "a=1&b=x%20y" into values (plus signs are blanks).
FormValues ParseQuery(std::string_view query);

template <class T>
Status FromForm(const FormValues& values, T& out) {
  return fdetail::BindRecord(values, out);
}

}  // namespace kvz::record
