#pragma once
// Field validation of bound request records.
//
// A rule table maps a record field's own name (as written in its
// description, such as "PageSize", not its JSON key) to rule texts:
//   "notEmpty"                the value is not blank
//   "regexp=<pattern>"        the value's text contains a match of the pattern
//   "lt=", "le=", "eq=", "ne=", "ge=", "gt=" followed by a number
//                             the value's measure compares with the number
// Anything else checks nothing. Verify walks the record's description in
// declaration order, descending into nested records before a field's own
// rules, so a rule applies to every field of its name at any depth.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/error.h"
#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::utils {

using Rules = std::map<std::string, std::vector<std::string>, std::less<>>;

// "ge=" followed by the argument.
std::string Ge(std::string_view arg);

// Files a rule table under a name. A taken name leaves the registry as it
// was and answers "<name>已注册,无法重复注册". The registry starts with the
// tables "PageVerify", "IdVerify" and "AuthorityIdVerify".
Status RegisterRule(const std::string& name, Rules rules);
// A copy of the registry.
std::map<std::string, Rules> CustomizeMap();

namespace detail {

// What one field offers to the checks.
struct Probe {
  enum class Kind { kSigned, kUnsigned, kFloat, kCount, kOther };
  bool blank = false;
  Kind kind = Kind::kOther;
  int64_t s = 0;   // signed value, or the count of characters / elements
  uint64_t u = 0;
  double f = 0;
  // The text a pattern is matched against; absent when the field has none.
  std::optional<std::string> text;
};

// Applies one field's rules in list order; the first failure is returned.
Status ApplyRules(std::string_view field, const std::vector<std::string>& rules, const Probe& p);

// Length in Unicode code points; each byte of an invalid sequence counts one.
int64_t CountCodePoints(std::string_view s);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsArray : std::false_type {};
template <class T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};

// Dynamic values (a JSON value) are blank when null; detected by shape so
// this header does not pull in the JSON library.
template <class T, class = void> struct HasIsNull : std::false_type {};
template <class T>
struct HasIsNull<T, std::void_t<decltype(std::declval<const T&>().is_null())>> : std::true_type {};

// Equal to the zero value of its type.
template <class M>
bool IsZero(const M& v) {
  if constexpr (std::is_same_v<M, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<M> || std::is_enum_v<M>) {
    return v == M{};
  } else if constexpr (std::is_same_v<M, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<M, Time>) {
    return v.IsZero();
  } else if constexpr (IsOptional<M>::value) {
    return !v.has_value();
  } else if constexpr (IsVector<M>::value || IsMap<M>::value) {
    return v.empty();
  } else if constexpr (IsArray<M>::value) {
    for (const auto& e : v)
      if (!IsZero(e)) return false;
    return true;
  } else if constexpr (HasIsNull<M>::value) {
    return v.is_null();
  } else if constexpr (record::is_record_v<M>) {
    bool zero = true;
    record::ForEach(v, [&](const auto&, const auto& m) {
      if (zero && !IsZero(m)) zero = false;
    });
    return zero;
  } else if constexpr (std::equality_comparable<M> && std::is_default_constructible_v<M>) {
    return v == M{};
  } else {
    return false;
  }
}

// Blank for "notEmpty": empty text or list, false, zero, absent optional,
// null dynamic value; a map only when absent (a present map, even empty, is
// not blank); anything else when equal to its zero value.
template <class M>
bool IsBlank(const M& v) {
  if constexpr (IsMap<M>::value) {
    return false;
  } else {
    return IsZero(v);
  }
}

template <class M>
Probe MakeProbe(const M& v) {
  Probe p;
  p.blank = IsBlank(v);
  if constexpr (std::is_same_v<M, bool>) {
    p.text = v ? "true" : "false";
  } else if constexpr (std::is_integral_v<M> && std::is_signed_v<M>) {
    p.kind = Probe::Kind::kSigned;
    p.s = static_cast<int64_t>(v);
    p.text = std::to_string(v);
  } else if constexpr (std::is_integral_v<M>) {
    p.kind = Probe::Kind::kUnsigned;
    p.u = static_cast<uint64_t>(v);
    p.text = std::to_string(v);
  } else if constexpr (std::is_floating_point_v<M>) {
    p.kind = Probe::Kind::kFloat;
    p.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<M, std::string>) {
    p.kind = Probe::Kind::kCount;
    p.s = CountCodePoints(v);
    p.text = v;
  } else if constexpr (IsVector<M>::value || IsArray<M>::value) {
    p.kind = Probe::Kind::kCount;
    p.s = static_cast<int64_t>(v.size());
  }
  return p;
}

template <class T>
Status VerifyRecord(const T& obj, const Rules& rules) {
  Status result;
  bool failed = false;
  record::ForEach(obj, [&](const auto& fd, const auto& m) {
    if (failed) return;
    using M = std::remove_cvref_t<decltype(m)>;
    if constexpr (record::is_record_v<M>) {
      Status nested = VerifyRecord(m, rules);
      if (!nested.ok()) {
        result = nested;
        failed = true;
        return;
      }
    }
    auto it = rules.find(fd.name);
    if (it == rules.end()) return;
    Status st = ApplyRules(it->first, it->second, MakeProbe(m));
    if (!st.ok()) {
      result = st;
      failed = true;
    }
  });
  return result;
}

}  // namespace detail

// Checks a record against a rule table; answers the first failure:
// "<field>值不能为空", "<field>格式校验不通过" or
// "<field>长度或值不在合法范围,<rule>". Anything but a described record
// (a pointer, a number, ...) answers "expect struct".
template <class T>
Status Verify(const T& obj, const Rules& rules) {
  if constexpr (record::is_record_v<T>) {
    return detail::VerifyRecord(obj, rules);
  } else {
    return Error("expect struct");
  }
}

}  // namespace kvz::utils
