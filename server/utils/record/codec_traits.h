/*
 * Compile-time helpers for the record codecs: traits recognising optional, vector, string-keyed
 * map and duration types, a Go-style type name for error texts, the zero-value test behind
 * omitempty, and ASCII case-insensitive comparison.
 */
#pragma once
// Type traits shared by the record codecs.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::record {

// Each specialisation exposes the element or mapped type as type, which TypeName and IsZeroValue
// recurse on.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using type = T; };
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type { using type = T; };
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A> struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type { using type = T; };
template <class T> struct IsDuration : std::false_type {};
template <class R, class P> struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

// bool is excluded so it is named and tested as a boolean, not as an integer.
template <class T>
inline constexpr bool is_integer_v = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// A short type name for error texts.
template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, Time>) return "time.Time";
  else if constexpr (IsDuration<T>::value) return "time.Duration";
  else if constexpr (is_integer_v<T>) {
    // A four-byte signed type is plain "int", and the unsigned one is built as "uint" and then
    // corrected to "uint32": int32_t gives "int", uint32_t "uint32", int64_t "int64". Names nest,
    // so std::optional<std::vector<int>> gives "*[]int".
    std::string n = std::is_signed_v<T> ? "int" : "uint";
    if constexpr (sizeof(T) == 1) n += "8";
    else if constexpr (sizeof(T) == 2) n += "16";
    else if constexpr (sizeof(T) == 4) n += (std::is_signed_v<T> ? "" : "32");
    else n += "64";
    if (n == "uint") n = "uint32";
    return n;
  } else if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? "float32" : "float64";
  else if constexpr (IsOptional<T>::value) return "*" + TypeName<typename IsOptional<T>::type>();
  else if constexpr (IsVector<T>::value) return "[]" + TypeName<typename IsVector<T>::type>();
  else if constexpr (IsStringMap<T>::value) return "map[string]" + TypeName<typename IsStringMap<T>::type>();
  else if constexpr (is_record_v<T>) {
    // Everything up to the last "::" is dropped, e.g. "a::b::User" gives "User".
    std::string_view n = Describe<T>::name;
    auto p = n.rfind("::");
    return std::string(p == std::string_view::npos ? n : n.substr(p + 2));
  } else return "interface {}";
}

// The record's name without namespaces, as error texts show it.
template <class T>
std::string ShortName() { return TypeName<T>(); }

// Whether a value is its type's zero value (for omitempty).
template <class T>
bool IsZeroValue(const T& v) {
  // bool falls under arithmetic, so false is its zero; an optional holding a zero value is not
  // zero.
  if constexpr (std::is_same_v<T, std::string>) return v.empty();
  else if constexpr (std::is_arithmetic_v<T>) return v == T{};
  else if constexpr (IsOptional<T>::value) return !v.has_value();
  else if constexpr (IsVector<T>::value || IsStringMap<T>::value) return v.empty();
  else if constexpr (IsDuration<T>::value) return v.count() == 0;
  else return false;  // records and times are never left out
}

// Only A to Z are folded; every other byte, UTF-8 ones included, must match exactly.
inline bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kvz::record
