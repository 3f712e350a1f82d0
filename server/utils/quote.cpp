/*
 * Text helpers for error texts and logs: C-style quoting, percent-decoding, and cutting UTF-8 text
 * on a character boundary, which CutForLog builds on.
 */
#include "utils/quote.h"

namespace kvz::utils {

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL become \x with two lowercase hex digits, e.g. byte 0x1b as
        // \x1b; bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string PercentDecode(std::string_view s, bool plus_is_space, bool* valid) {
  std::string out;
  out.reserve(s.size());
  if (valid) *valid = true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      if (s[i] == '%' && valid) *valid = false;
      out += s[i];
    }
  }
  return out;
}

std::string_view CutAtCharacter(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  // Back off over bytes that continue a character (10xxxxxx), at most the
  // three that a four-byte character can have after its first.
  for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++k) --n;
  return s.substr(0, n);
}

// The result can be longer than max by the marker's length.
std::string CutForLog(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  std::string out(CutAtCharacter(s, max));
  out += "...[cut, ";
  out += std::to_string(s.size());
  out += " bytes]";
  return out;
}

}  // namespace kvz::utils
