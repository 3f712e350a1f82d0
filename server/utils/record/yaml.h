/*
 * Encoding walks a record's fields with ForEach and builds a yaml-cpp node tree through
 * EncodeValue, which picks each type's form at compile time. Embedded sub-records are flattened
 * into their parent's map, and kNoYaml fields are skipped in both directions. Decoding runs the
 * other way: FromYaml starts DecodeValue at the root with an empty Ctx, DecodeRecord looks up each
 * field with FindKey and recurses, and each step extends Ctx::path only while its child runs.
 * Failures just append to Ctx::errors, and FromYaml joins them into one error at the end.
 */
#pragma once
// YAML codec over record descriptions, with the conventions of the
// configuration file: keys are matched ignoring case, scalars are read
// weakly ("8888" fills an integer, 8888 fills a text), an absent key leaves
// the field as it was, and a value that cannot be read is reported while
// every other field still decodes.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "utils/error.h"
#include "utils/record/codec_traits.h"

namespace kvz::record {

// Declared ahead because EncodeValue calls it for nested records, while ToYaml calls back into
// EncodeValue.
template <class T>
YAML::Node ToYaml(const T& v);

namespace ydetail {

template <class T>
YAML::Node EncodeValue(const T& v) {
  // Integers are widened to long long or unsigned long long, durations are written as whole
  // nanoseconds and times as RFC 3339 text with nanoseconds.
  if constexpr (std::is_same_v<T, std::string>) return YAML::Node(v);
  else if constexpr (std::is_same_v<T, bool>) return YAML::Node(v);
  else if constexpr (is_integer_v<T>) {
    if constexpr (std::is_signed_v<T>) return YAML::Node(static_cast<long long>(v));
    else return YAML::Node(static_cast<unsigned long long>(v));
  } else if constexpr (std::is_floating_point_v<T>) return YAML::Node(static_cast<double>(v));
  else if constexpr (std::is_same_v<T, Time>) return YAML::Node(v.RFC3339Nano());
  else if constexpr (IsDuration<T>::value)
    return YAML::Node(static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count()));
  else if constexpr (IsOptional<T>::value) return v ? EncodeValue(*v) : YAML::Node(YAML::NodeType::Null);
  else if constexpr (IsVector<T>::value) {
    YAML::Node s(YAML::NodeType::Sequence);
    for (const auto& e : v) s.push_back(EncodeValue(e));
    return s;
  } else if constexpr (IsStringMap<T>::value) {
    YAML::Node m(YAML::NodeType::Map);
    for (const auto& [k, e] : v) m[k] = EncodeValue(e);
    return m;
  } else if constexpr (is_record_v<T>) return ToYaml(v);
  else static_assert(sizeof(T) == 0, "type has no YAML form");
}

template <class T>
void EncodeRecordInto(const T& obj, YAML::Node& out) {
  ForEach(obj, [&](const auto& fd, const auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if (fd.has(kNoYaml)) return;
    if constexpr (is_record_v<M>) {
      // An embedded record writes into the same map, so a key it shares with the parent is
      // overwritten by whichever field ForEach visits later.
      if (fd.has(kEmbedded)) { EncodeRecordInto(m, out); return; }
    }
    // An empty optional still writes its key, with a null value.
    out[std::string(fd.YamlKey())] = EncodeValue(m);
  });
}

// Holds the state of one decoding run. path is saved and restored around each child so that
// messages name the dotted key, and errors collects one line per value that could not be read.
struct Ctx {
  std::string path;  // dotted key path, as the configuration names it
  std::vector<std::string> errors;
  void Fail(const std::string& what) { errors.push_back(what); }
};

bool ParseBoolText(const std::string& s, bool& out);
bool ParseIntText(const std::string& s, long long& out);
bool ParseUintText(const std::string& s, unsigned long long& out);
bool ParseFloatText(const std::string& s, double& out);

template <class T>
void DecodeRecord(const YAML::Node& n, T& out, Ctx& cx);

template <class T>
void DecodeValue(const YAML::Node& n, T& out, Ctx& cx) {
  // An absent or null value leaves a non-optional field as it was and empties an optional one.
  if (!n.IsDefined() || n.IsNull()) {
    if constexpr (IsOptional<T>::value) out.reset();
    return;
  }
  auto fail = [&](const std::string& why) {
    // This is the generic message for a node of the wrong shape; the scalar branches below format
    // their own fixed texts.
    cx.Fail(fmt::format("'{}' expected type '{}', {}", cx.path, TypeName<T>(), why));
  };
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || is_integer_v<T> ||
                std::is_floating_point_v<T> || std::is_same_v<T, Time> || IsDuration<T>::value) {
    if (!n.IsScalar()) { fail("got unconvertible type"); return; }
    const std::string& s = n.Scalar();
    if constexpr (std::is_same_v<T, std::string>) {
      out = s;
    } else if constexpr (std::is_same_v<T, bool>) {
      bool b;
      if (ParseBoolText(s, b)) out = b;
      else cx.Fail(fmt::format("cannot parse '{}' as bool: strconv.ParseBool: parsing \"{}\": invalid syntax", cx.path, s));
    } else if constexpr (is_integer_v<T> && std::is_signed_v<T>) {
      long long v;
      // The range is checked after parsing as long long: "300" for an int8_t field parses, fails
      // the check and is reported, and the field keeps its old value.
      if (ParseIntText(s, v) && v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
        out = static_cast<T>(v);
      else cx.Fail(fmt::format("cannot parse '{}' as int: strconv.ParseInt: parsing \"{}\": invalid syntax", cx.path, s));
    } else if constexpr (is_integer_v<T>) {
      unsigned long long v;
      // Negative text has already failed in ParseUintText, so only the upper bound needs checking
      // here.
      if (ParseUintText(s, v) && v <= std::numeric_limits<T>::max()) out = static_cast<T>(v);
      else cx.Fail(fmt::format("cannot parse '{}' as uint: strconv.ParseUint: parsing \"{}\": invalid syntax", cx.path, s));
    } else if constexpr (std::is_floating_point_v<T>) {
      double v;
      if (ParseFloatText(s, v)) out = static_cast<T>(v);
      else cx.Fail(fmt::format("cannot parse '{}' as float: strconv.ParseFloat: parsing \"{}\": invalid syntax", cx.path, s));
    } else if constexpr (std::is_same_v<T, Time>) {
      auto t = Time::ParseRFC3339(s);
      if (t.ok()) out = *t;
      else cx.Fail(fmt::format("'{}' {}", cx.path, t.error().text()));
    } else {
      long long v;
      // Durations are read as nanosecond counts: "1500000000" into a seconds duration truncates to
      // 1 s. Unit text such as "10s" fails both the integer and the float parse.
      if (ParseIntText(s, v)) out = std::chrono::duration_cast<T>(std::chrono::nanoseconds(v));
      else fail("got unconvertible type");
    }
  } else if constexpr (IsOptional<T>::value) {
    // The current value is decoded into a copy, so for a record inside an optional, the fields the
    // YAML omits keep what the optional held.
    typename IsOptional<T>::type v{};
    if (out) v = *out;
    DecodeValue(n, v, cx);
    // The optional becomes engaged even when the inner decode reported an error.
    out = std::move(v);
  } else if constexpr (IsVector<T>::value) {
    if (!n.IsSequence()) { fail("got unconvertible type"); return; }
    // A fresh vector replaces the old one whole: elements are not merged by index, and an element
    // that fails to decode is still pushed with its default value.
    T v;
    size_t i = 0;
    for (const auto& e : n) {
      typename IsVector<T>::type x{};
      std::string saved = cx.path;
      // Element paths look like "hosts[0]", "hosts[1]" and so on.
      cx.path = fmt::format("{}[{}]", saved, i++);
      DecodeValue(e, x, cx);
      cx.path = saved;
      v.push_back(std::move(x));
    }
    out = std::move(v);
  } else if constexpr (IsStringMap<T>::value) {
    if (!n.IsMap()) { fail("got unconvertible type"); return; }
    // Entries are merged into the existing map. Keys absent from the YAML stay, while a listed key
    // is replaced by a value decoded from a default, not from its previous entry.
    for (const auto& kv : n) {
      typename IsStringMap<T>::type x{};
      std::string key = kv.first.Scalar();
      std::string saved = cx.path;
      // At the root the path is just the key; below it, segments are joined with dots.
      cx.path = saved.empty() ? key : saved + "." + key;
      DecodeValue(kv.second, x, cx);
      cx.path = saved;
      out[key] = std::move(x);
    }
  } else if constexpr (is_record_v<T>) {
    if (!n.IsMap()) { fail("got unconvertible type"); return; }
    DecodeRecord(n, out, cx);
  } else {
    static_assert(sizeof(T) == 0, "type has no YAML form");
  }
}

YAML::Node FindKey(const YAML::Node& map, std::string_view key);

template <class T>
void DecodeRecord(const YAML::Node& n, T& out, Ctx& cx) {
  ForEach(out, [&](const auto& fd, auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if (fd.has(kNoYaml)) return;
    if constexpr (is_record_v<M>) {
      // An embedded record reads from the same map as its parent, with no path segment added.
      if (fd.has(kEmbedded)) { DecodeRecord(n, m, cx); return; }
    }
    YAML::Node v = FindKey(n, fd.YamlKey());
    // A missing key leaves the field untouched, which is how values set before FromYaml survive.
    if (!v.IsDefined()) return;
    std::string saved = cx.path;
    cx.path = saved.empty() ? std::string(fd.YamlKey()) : saved + "." + std::string(fd.YamlKey());
    DecodeValue(v, m, cx);
    cx.path = std::move(saved);
  });
}

}  // namespace ydetail

template <class T>
YAML::Node ToYaml(const T& v) {
  if constexpr (is_record_v<T>) {
    YAML::Node m(YAML::NodeType::Map);
    ydetail::EncodeRecordInto(v, m);
    return m;
  } else {
    return ydetail::EncodeValue(v);
  }
}

// Decodes n into out. On failure the error text lists every field that could
// not be read ("N error(s) decoding:\n\n* ..."); the others are decoded.
template <class T>
Status FromYaml(const YAML::Node& n, T& out) {
  ydetail::Ctx cx;
  // The root goes through DecodeValue, so a document that is not a map, decoded into a record, is
  // reported with an empty path.
  ydetail::DecodeValue(n, out, cx);
  if (cx.errors.empty()) return {};
  // For example, two failures give "2 error(s) decoding:\n\n* first\n* second".
  std::string text = fmt::format("{} error(s) decoding:\n", cx.errors.size());
  for (auto& e : cx.errors) text += "\n* " + e;
  return Error(text, "yaml");
}

// The YAML text of a node, block style.
std::string EmitYaml(const YAML::Node& n);

}  // namespace kvz::record
