#pragma once
// Writing a value's JSON text straight into an output string, without the
// tree that ToJson builds: the same bytes as Dump(ToJson(v)), at a cost
// close to the text's own size (a list of 100 000 records no longer holds a
// tree several times larger than its text, then two copies of the text).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/record/json.h"

namespace kvz::record {

// A string as Dump writes it (escapes, peer escapes, U+FFFD for invalid
// UTF-8), quotes included.
void AppendJsonString(std::string& out, std::string_view s);
// Dump(j), appended.
void AppendDump(std::string& out, const ojson& j);
void AppendJsonInt(std::string& out, int64_t v);
void AppendJsonUint(std::string& out, uint64_t v);
// A number that is not whole (or too large to be written as an integer).
void AppendJsonDouble(std::string& out, double d);

namespace detail {

// A record whose flattened JSON keys repeat (an embedded record naming a
// key of its own record) is written through the tree, which keeps the
// first place of a key and the last value.
template <class T>
void CollectJsonKeys(std::vector<std::string_view>& keys) {
  ForEachField<T>([&](const auto& fd) {
    using M = typename std::remove_cvref_t<decltype(fd)>::Member;
    if (fd.has(kNoJson)) return;
    if constexpr (is_record_v<M>) {
      if (fd.has(kEmbedded)) {
        CollectJsonKeys<M>(keys);
        return;
      }
    }
    keys.push_back(fd.JsonKey());
  });
}

template <class T>
bool HasRepeatedJsonKeys() {
  static const bool repeated = [] {
    std::vector<std::string_view> keys;
    CollectJsonKeys<T>(keys);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }();
  return repeated;
}

// Makes room ahead of a long list from the size of the elements written so
// far, so that the text is not copied over and over as it doubles (each
// copy holding the old and the new buffer at once).
inline void ReserveAhead(std::string& out, size_t list_start, size_t done, size_t total) {
  if (done == 0 || done >= total) return;
  size_t per = (out.size() - list_start) / done + 1;
  size_t rest = per * (total - done);
  size_t want = out.size() + rest + rest / 8 + 64;
  if (want > out.capacity() && rest > (size_t{1} << 16)) out.reserve(want);
}

// Calls each(out, i) for i in [0, n), comma-separated.
template <class F>
void AppendEach(std::string& out, size_t n, F&& each) {
  size_t start = out.size();
  for (size_t i = 0; i < n; ++i) {
    if (i == 32 || (i > 0 && i % 4096 == 0)) ReserveAhead(out, start, i, n);
    if (i) out += ',';
    each(out, i);
  }
}

template <class T>
void AppendRecord(std::string& out, const T& obj);

template <class T>
void AppendValue(std::string& out, const T& v, bool as_string = false) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendJsonString(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (as_string) out += v ? "\"true\"" : "\"false\"";
    else out += v ? "true" : "false";
  } else if constexpr (is_integer_v<T>) {
    if (as_string) {
      out += '"';
      out += std::to_string(v);
      out += '"';
    } else if constexpr (std::is_signed_v<T>) {
      AppendJsonInt(out, static_cast<int64_t>(v));
    } else {
      AppendJsonUint(out, static_cast<uint64_t>(v));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = static_cast<double>(v);
    if (!std::isfinite(d)) out += "null";
    else if (std::trunc(d) == d && std::fabs(d) < 1e15) AppendJsonInt(out, static_cast<int64_t>(d));
    else AppendJsonDouble(out, d);
  } else if constexpr (std::is_same_v<T, Time>) {
    AppendJsonString(out, v.RFC3339Nano());
  } else if constexpr (IsDuration<T>::value) {
    AppendJsonInt(out, static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count()));
  } else if constexpr (IsOptional<T>::value) {
    if (v) AppendValue(out, *v, as_string);
    else out += "null";
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    AppendEach(out, v.size(), [&](std::string& o, size_t i) { AppendValue(o, v[i]); });
    out += ']';
  } else if constexpr (IsStringMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ',';
      first = false;
      AppendJsonString(out, k);
      out += ':';
      AppendValue(out, e);
    }
    out += '}';
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    AppendDump(out, ojson::parse(v.dump()));
  } else if constexpr (std::is_same_v<T, ojson>) {
    AppendDump(out, v);
  } else if constexpr (is_record_v<T>) {
    AppendRecord(out, v);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

template <class T>
void AppendRecordFields(std::string& out, const T& obj, bool& first) {
  ForEach(obj, [&](const auto& fd, const auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if (fd.has(kNoJson)) return;
    if constexpr (is_record_v<M>) {
      if (fd.has(kEmbedded)) {
        AppendRecordFields(out, m, first);
        return;
      }
    }
    if (fd.has(kOmitEmpty) && IsZeroValue(m)) return;
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, fd.JsonKey());
    out += ':';
    AppendValue(out, m, fd.has(kJsonString));
  });
}

template <class T>
void AppendRecord(std::string& out, const T& obj) {
  if (HasRepeatedJsonKeys<T>()) {
    AppendDump(out, ToJson(obj));
    return;
  }
  out += '{';
  bool first = true;
  AppendRecordFields(out, obj, first);
  out += '}';
}

}  // namespace detail

// Appends Dump(ToJson(v)).
template <class T>
void AppendJson(std::string& out, const T& v) {
  detail::AppendValue(out, v);
}

// Dump(ToJson(v)), written directly.
template <class T>
std::string MarshalDirect(const T& v) {
  std::string out;
  AppendJson(out, v);
  return out;
}

}  // namespace kvz::record
