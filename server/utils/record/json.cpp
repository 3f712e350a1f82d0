#include "utils/record/json.h"

#include <sstream>

namespace kvz::record {
namespace {

template <class J>
bool HasWholeFloat(const J& j) {
  if (j.is_number_float()) {
    double d = j.template get<double>();
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15;
  }
  if (j.is_structured())
    for (const auto& e : j)
      if (HasWholeFloat(e)) return true;
  return false;
}

template <class J>
void FixWholeFloats(J& j) {
  if (j.is_number_float()) {
    double d = j.template get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) j = static_cast<int64_t>(d);
    return;
  }
  if (j.is_structured())
    for (auto& e : j) FixWholeFloats(e);
}

// Escapes what browsers could misread inside HTML and the two line
// separators JavaScript treats as line ends. Outside strings a JSON text
// never holds these characters, so a plain scan is safe.
std::string EscapeForPeers(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += static_cast<char>(c);
  }
  return out;
}

// The one serialisation of JSON text: compact, UTF-8 kept as it is, each
// invalid sequence replaced by U+FFFD rather than failing the whole text.
template <class J>
std::string Serialize(const J& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class J>
std::string DumpImpl(const J& j) {
  if (!HasWholeFloat(j)) return EscapeForPeers(Serialize(j));
  J copy = j;
  FixWholeFloats(copy);
  return EscapeForPeers(Serialize(copy));
}

}  // namespace

std::string Dump(const ojson& j) { return DumpImpl(j); }
std::string Dump(const nlohmann::json& j) { return DumpImpl(j); }

void AppendString(std::string& out, std::string_view s) { out += Serialize(nlohmann::json(std::string(s))); }

Result<nlohmann::json> ParseBody(std::string_view body) {
  size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  if (i == body.size()) return Error("EOF", "json");
  std::istringstream in{std::string(body.substr(i))};
  nlohmann::json j;
  try {
    in >> j;
  } catch (const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    if (what.find("unexpected end of input") != std::string::npos) return Error("unexpected EOF", "json");
    auto p = what.find("] ");
    return Error(p == std::string::npos ? what : what.substr(p + 2), "json");
  }
  return j;
}

}  // namespace kvz::record
