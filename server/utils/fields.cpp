/*
 * Splits a text into pieces, either on one separator byte or on runs of ASCII white space.
 */
#include "utils/fields.h"

namespace kvz::utils {

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

// Every separator ends a piece, so there is always one more piece than separators: "" gives one
// empty piece and "a,,b" gives "a", "", "b".
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
}

std::vector<std::string> Lines(std::string_view text) { return Split(text, '\n'); }

std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    // Skips the empty run that trailing white space leaves, so no empty field is added.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace kvz::utils
