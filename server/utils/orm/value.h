#pragma once
// A value bound to a statement parameter. Statements never carry values in
// their text: every value goes through one of these.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "utils/time.h"

namespace kvz::orm {

struct Null {};

struct Value {
  std::variant<Null, int64_t, uint64_t, double, bool, std::string, Time> v;
  // Set for values of secret columns: the statement log shows a mask instead.
  bool secret = false;

  Value() = default;
  Value(Null) {}
  Value(bool b) : v(b) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(double d) : v(d) {}
  Value(float d) : v(static_cast<double>(d)) {}
  Value(const Time& t) : v(t) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) {
    if constexpr (std::is_signed_v<I>) v = static_cast<int64_t>(i);
    else v = static_cast<uint64_t>(i);
  }

  bool IsNull() const { return std::holds_alternative<Null>(v); }
};

// A condition argument: one value, or a list that expands "?" to "(?,?,...)".
struct Arg {
  std::vector<Value> values;
  bool list = false;

  Arg(Value v) : values{std::move(v)} {}
  template <class T, std::enable_if_t<std::is_constructible_v<Value, T> &&
                                          !std::is_same_v<std::decay_t<T>, Value>, int> = 0>
  Arg(T&& t) : values{Value(std::forward<T>(t))} {}
  template <class T>
  Arg(const std::vector<T>& xs) : list(true) {
    for (const auto& x : xs) values.emplace_back(x);
  }
};

}  // namespace kvz::orm
