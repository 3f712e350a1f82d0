#include "utils/hump.h"

namespace kvz::utils {
namespace {

// Words begin after a blank or an ASCII punctuation mark; letters, digits,
// '_' and non-ASCII characters continue a word.
bool IsSeparator(unsigned char c) {
  if (c >= 0x80) return false;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return false;
  return true;
}

std::string Title(std::string_view part) {
  std::string out(part);
  bool at_start = true;
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (at_start && c >= 'a' && c <= 'z') ch = static_cast<char>(c - 'a' + 'A');
    // Bytes inside a multi-byte character never start a word.
    if (c < 0x80 || c >= 0xC0) at_start = IsSeparator(c);
  }
  return out;
}

}  // namespace

std::string MaheHump(std::string_view s) {
  std::string out;
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t dash = s.find('-', start);
    std::string_view part = s.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    out += first ? std::string(part) : Title(part);
    first = false;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return out;
}

}  // namespace kvz::utils
