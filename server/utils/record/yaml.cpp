/*
 * Supplies the string-to-number and bool parsers, the key lookup and the text output that the
 * record YAML decoder and encoder in the header call. Each parser takes the empty string as the
 * zero value and otherwise needs the whole scalar to be consumed. FindKey prefers an exact key and
 * falls back to the first key that is equal under ASCII case folding.
 */
#include "utils/record/yaml.h"

#include <cerrno>
#include <cstdlib>

namespace kvz::record {
namespace ydetail {

// Each listed spelling must match exactly, and the empty string reads as false. For any other
// text, out is left untouched and false is returned.
bool ParseBoolText(const std::string& s, bool& out) {
  static const char* yes[] = {"1", "t", "T", "TRUE", "true", "True", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y"};
  static const char* no[] = {"0", "f", "F", "FALSE", "false", "False", "no", "No", "NO", "off", "Off", "OFF", "n", "N", ""};
  for (auto* y : yes)
    if (s == y) { out = true; return true; }
  for (auto* n : no)
    if (s == n) { out = false; return true; }
  return false;
}

bool ParseIntText(const std::string& s, long long& out) {
  if (s.empty()) { out = 0; return true; }
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the text choose its radix: "0x1F" gives 31 and "010" is read as octal, giving 8.
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size()) {
    // A whole float such as 8.0 still fills an integer.
    double d;
    // The round-trip check rejects fractions: "8.5" gives 8.5, whose cast back is 8.0, so it
    // fails, while "8.0" passes and yields 8.
    if (ParseFloatText(s, d) && d == static_cast<double>(static_cast<long long>(d))) {
      out = static_cast<long long>(d);
      return true;
    }
    return false;
  }
  out = v;
  return true;
}

bool ParseUintText(const std::string& s, unsigned long long& out) {
  if (s.empty()) { out = 0; return true; }
  // The minus sign is rejected up front because strtoull accepts "-1" and wraps it to the largest
  // unsigned value.
  if (s[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
}

bool ParseFloatText(const std::string& s, double& out) {
  if (s.empty()) { out = 0; return true; }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
}

YAML::Node FindKey(const YAML::Node& map, std::string_view key) {
  if (!map.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
  YAML::Node fold(YAML::NodeType::Undefined);
  for (const auto& kv : map) {
    if (!kv.first.IsScalar()) continue;
    const std::string& k = kv.first.Scalar();
    if (k == key) return kv.second;
    // Only the first case-folded hit is kept, but a later exact match still wins: with keys "Port"
    // and "port", looking up "port" returns the second.
    if (!fold.IsDefined() && EqualFoldAscii(k, key)) fold.reset(kv.second);
  }
  return fold;
}

}  // namespace ydetail

std::string EmitYaml(const YAML::Node& n) {
  YAML::Emitter out;
  out << n;
  std::string s = out.c_str();
  // A trailing newline is added when missing, so the text ends with one newline; an empty emission
  // stays empty.
  if (!s.empty() && s.back() != '\n') s += '\n';
  return s;
}

}  // namespace kvz::record
