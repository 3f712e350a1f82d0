/*
 * Turns single form text values into strings, bools, 64-bit integers, doubles and Time values, and
 * splits a raw query string into a map from each key to its values. For every type an empty input
 * yields the zero value, and failures carry text in the strconv.ParseX style. ParseQuery unescapes
 * each key and value with QueryUnescape and appends values in order, so a repeated key keeps all
 * of its values.
 */
#include "utils/record/form.h"

#include "utils/quote.h"

#include <cerrno>
#include <cstdlib>

namespace kvz::record {
namespace fdetail {

Status ParseScalar(const std::string& s, std::string& out) {
  out = s;
  return {};
}

Status ParseScalar(const std::string& s, bool& out) {
  // An empty string is false, before either list is checked.
  if (s.empty()) { out = false; return {}; }
  static const char* yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto* y : yes)
    if (s == y) { out = true; return {}; }
  for (auto* n : no)
    if (s == n) { out = false; return {}; }
  return Error(fmt::format("strconv.ParseBool: parsing \"{}\": invalid syntax", s));
}

Status ParseScalar(const std::string& s, long long& out) {
  if (s.empty()) { out = 0; return {}; }
  // Reset so that an ERANGE left by an earlier call is not read as overflow here.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The parse must consume the whole string, so "12x" stops at 'x' and fails.
  if (end != s.c_str() + s.size()) return Error(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", s));
  if (errno == ERANGE) return Error(fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", s));
  out = v;
  return {};
}

Status ParseScalar(const std::string& s, unsigned long long& out) {
  if (s.empty()) { out = 0; return {}; }
  // strtoull would accept a sign and negate the value, turning "-1" into the largest value, so any
  // sign is refused first.
  if (s[0] == '-' || s[0] == '+') return Error(fmt::format("strconv.ParseUint: parsing \"{}\": invalid syntax", s));
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (end != s.c_str() + s.size()) return Error(fmt::format("strconv.ParseUint: parsing \"{}\": invalid syntax", s));
  if (errno == ERANGE) return Error(fmt::format("strconv.ParseUint: parsing \"{}\": value out of range", s));
  out = v;
  return {};
}

Status ParseScalar(const std::string& s, double& out) {
  if (s.empty()) { out = 0; return {}; }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return Error(fmt::format("strconv.ParseFloat: parsing \"{}\": invalid syntax", s));
  out = v;
  return {};
}

Status ParseScalar(const std::string& s, Time& out) {
  if (s.empty()) { out = Time(); return {}; }
  auto t = Time::ParseRFC3339(s);
  if (!t.ok()) return t.error();
  out = *t;
  return {};
}

}  // namespace fdetail

std::string QueryUnescape(std::string_view s, bool* valid) { return utils::PercentDecode(s, true, valid); }

FormValues ParseQuery(std::string_view query) {
  FormValues v;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    // With no '&' left, this part is the last and the loop ends.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // An empty part, as in "a=1&&b=2", is skipped.
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string key = QueryUnescape(part.substr(0, eq));
    // A part without '=', such as "flag", gets an empty value.
    std::string val = eq == std::string_view::npos ? std::string() : QueryUnescape(part.substr(eq + 1));
    v[key].push_back(std::move(val));
  }
  return v;
}

}  // namespace kvz::record
