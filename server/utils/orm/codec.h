#pragma once
// Record members to bound values and column texts back to members, in the
// column order of the record's schema.
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "utils/orm/dialect.h"
#include "utils/orm/schema.h"
#include "utils/orm/value.h"

namespace kvz::orm {

using Cells = std::vector<std::optional<std::string>>;

namespace detail {

// Visits the column members of obj in schema order: f(index, member).
template <class T, class F>
void ForEachColumn(T& obj, F&& f, size_t& i) {
  record::ForEach(obj, [&](const auto& fd, auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if constexpr (record::is_record_v<M>) {
      if (fd.has(record::kEmbedded) || fd.has(record::kInlineColumns)) ForEachColumn(m, f, i);
    } else if constexpr (IsColumnType<M>()) {
      if (fd.has(record::kNoColumn)) return;
      f(i++, m);
    }
  });
}

template <class M>
Value ToValue(const M& m) {
  if constexpr (Opt<M>::value) {
    if (!m) return Value(Null{});
    return ToValue(*m);
  } else if constexpr (Dur<M>::value) {
    return Value(static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(m).count()));
  } else {
    return Value(m);
  }
}

template <class M>
bool IsZero(const M& m) {
  if constexpr (Opt<M>::value) return !m.has_value();
  else if constexpr (std::is_same_v<M, std::string>) return m.empty();
  else if constexpr (std::is_same_v<M, Time>) return m.IsZero();
  else if constexpr (Dur<M>::value) return m.count() == 0;
  else return m == M{};
}

template <class M>
Status FromText(M& m, const std::optional<std::string>& cell, const Dialect& d) {
  if constexpr (Opt<M>::value) {
    if (!cell) { m.reset(); return Ok(); }
    typename Opt<M>::type v{};
    auto st = FromText(v, cell, d);
    if (!st.ok()) return st;
    m = std::move(v);
    return Ok();
  } else {
    if (!cell) { m = M{}; return Ok(); }
    const std::string& s = *cell;
    if constexpr (std::is_same_v<M, std::string>) {
      m = s;
    } else if constexpr (std::is_same_v<M, bool>) {
      m = s == "1" || s == "t" || s == "true" || s == "TRUE" || s == "True";
    } else if constexpr (std::is_integral_v<M>) {
      M v{};
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec != std::errc()) {
        // Some drivers write whole numbers of real columns as "5.0".
        double dv = std::strtod(s.c_str(), nullptr);
        v = static_cast<M>(dv);
      }
      m = v;
    } else if constexpr (std::is_floating_point_v<M>) {
      m = static_cast<M>(std::strtod(s.c_str(), nullptr));
    } else if constexpr (Dur<M>::value) {
      long long n = std::strtoll(s.c_str(), nullptr, 10);
      m = std::chrono::duration_cast<M>(std::chrono::nanoseconds(n));
    } else if constexpr (std::is_same_v<M, Time>) {
      if (s.empty()) { m = Time(); return Ok(); }
      auto t = d.ParseTime(s);
      if (!t.ok()) return Error("cannot read time value \"" + s + "\": " + t.error().text());
      m = *t;
    }
    return Ok();
  }
}

}  // namespace detail

template <class T>
std::vector<Value> EncodeRow(const T& obj, const Schema& s) {
  std::vector<Value> out;
  out.reserve(s.columns.size());
  size_t i = 0;
  detail::ForEachColumn(const_cast<T&>(obj), [&](size_t idx, const auto& m) {
    Value v = detail::ToValue(m);
    v.secret = s.columns[idx].secret;
    out.push_back(std::move(v));
  }, i);
  return out;
}

// Which columns hold a non-zero value.
template <class T>
std::vector<bool> NonZeroColumns(const T& obj) {
  std::vector<bool> out;
  size_t i = 0;
  detail::ForEachColumn(const_cast<T&>(obj), [&](size_t, const auto& m) { out.push_back(!detail::IsZero(m)); }, i);
  return out;
}

template <class T>
Status DecodeRow(T& obj, const Schema& s, const Dialect& d, const Cells& cells, const std::vector<int>& which) {
  // which[k]: the schema column index of cells[k].
  std::vector<int> at(s.columns.size(), -1);
  for (size_t k = 0; k < which.size(); ++k)
    if (which[k] >= 0 && static_cast<size_t>(which[k]) < at.size()) at[static_cast<size_t>(which[k])] = static_cast<int>(k);
  Status st;
  size_t i = 0;
  detail::ForEachColumn(obj, [&](size_t idx, auto& m) {
    if (!st.ok() || idx >= at.size() || at[idx] < 0) return;
    st = detail::FromText(m, cells[static_cast<size_t>(at[idx])], d);
    if (!st.ok()) st = Error("column " + s.columns[idx].name + ": " + st.error().text());
  }, i);
  return st;
}

// Sets one column member from its text form (defaults, new keys).
template <class T>
Status SetColumnText(T& obj, size_t col, const std::string& text, const Dialect& d) {
  Status st;
  size_t i = 0;
  detail::ForEachColumn(obj, [&](size_t idx, auto& m) {
    if (idx == col) st = detail::FromText(m, std::optional<std::string>(text), d);
  }, i);
  return st;
}

template <class T>
void SetColumnTime(T& obj, size_t col, const Time& t) {
  size_t i = 0;
  detail::ForEachColumn(obj, [&](size_t idx, auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if (idx != col) return;
    if constexpr (std::is_same_v<M, Time>) m = t;
    else if constexpr (std::is_same_v<M, std::optional<Time>>) m = t;
  }, i);
}

}  // namespace kvz::orm
