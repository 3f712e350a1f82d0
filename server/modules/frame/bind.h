#pragma once
// Binding a host-module request body into its request record.
//
// The body is read as JSON whatever its content type, first value only; a
// body of null counts as an empty object; an empty body is "EOF". After
// decoding, every field marked required must hold a value: a non-empty
// text, a non-zero number, true, a present list (an empty array passes, an
// absent key or null does not). Each failing field gives one line
//   Key: 'Record.Field' Error:Field validation for 'Field' failed on the 'required' tag
// in field order, joined by line feeds.
//
// Before that, a text field (or an element of a list of texts) holding a
// NUL byte is refused with the line
//   field "<json key>" must not contain a NUL byte
// per such field. Host programs and the C library see a text only up to its
// first NUL, so a check made on the whole value ("root" refusals, leading
// "-") would not hold for what the program gets.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/error.h"
#include "utils/record/codec_traits.h"
#include "utils/record/json.h"
#include "utils/record/record.h"

namespace kvz::modules {

// The line of one failed check.
std::string FieldErrorLine(std::string_view key, std::string_view field, std::string_view tag);
// The line of a text field that holds a NUL byte.
std::string NulFieldLine(std::string_view json_key);
// The lines joined, as one error.
Status FieldErrors(const std::vector<std::string>& lines);

namespace detail {

template <class M>
bool HoldsValue(const M& m) {
  using record::IsOptional;
  using record::IsStringMap;
  using record::IsVector;
  if constexpr (std::is_same_v<M, std::string>) return !m.empty();
  else if constexpr (std::is_same_v<M, bool>) return m;
  else if constexpr (std::is_arithmetic_v<M>) return m != M{};
  else if constexpr (IsOptional<M>::value) return m.has_value();
  else if constexpr (IsVector<M>::value || IsStringMap<M>::value) return !m.empty();
  else return true;
}

template <class M>
bool HoldsNul(const M& m) {
  using record::IsOptional;
  using record::IsVector;
  if constexpr (std::is_same_v<M, std::string>) {
    return m.find('\0') != std::string::npos;
  } else if constexpr (IsOptional<M>::value) {
    return m.has_value() && HoldsNul(*m);
  } else if constexpr (IsVector<M>::value) {
    for (const auto& e : m)
      if (HoldsNul(e)) return true;
    return false;
  } else {
    return false;
  }
}

}  // namespace detail

// The NUL-byte check alone.
template <class T>
Status CheckNoNul(const T& obj) {
  std::vector<std::string> lines;
  record::ForEachFlat(obj, [&](const auto& fd, const auto& m) {
    if (detail::HoldsNul(m)) lines.push_back(NulFieldLine(fd.JsonKey()));
  });
  return FieldErrors(lines);
}

// The required-field check alone.
template <class T>
Status CheckRequired(const T& obj) {
  std::vector<std::string> lines;
  const std::string rec = record::ShortName<T>();
  record::ForEachFlat(obj, [&](const auto& fd, const auto& m) {
    if (fd.has(record::kRequired) && !detail::HoldsValue(m)) {
      std::string name(fd.name);
      lines.push_back(FieldErrorLine(rec + "." + name, name, "required"));
    }
  });
  return FieldErrors(lines);
}

// Decodes the body into a fresh record and checks its required fields.
// Only what reaches a field of the record is kept while the body is read.
template <class T>
Status BindBody(std::string_view body, T& out) {
  out = T{};
  auto j = record::ParseBodyAs(body, record::detail::ShapeOf<T>());
  if (!j.ok()) return j.error();
  if (!j->is_null()) {
    auto st = record::FromJson(*j, out);
    if (!st.ok()) return st;
  }
  if (auto st = CheckNoNul(out); !st.ok()) return st;
  return CheckRequired(out);
}

}  // namespace kvz::modules
