/*
 * Splits text into lines at each line feed, and into fields at runs of whitespace. The module's
 * readers of program and kernel output use these splits.
 */
#include "modules/network/service/text.h"

namespace kvz::network::service {

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

// A trailing line feed yields a final empty line, so "a\nb\n" gives {"a","b",""}. Empty text gives
// one empty line, and a "\r" before a line feed stays in its line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    auto p = text.find('\n', start);
    if (p == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
}

// Leading, trailing and repeated whitespace never makes an empty field, and blank or empty text
// gives no fields.
std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t b = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > b) out.emplace_back(text.substr(b, i - b));
  }
  return out;
}

}  // namespace kvz::network::service
