/*
 * Writes JSON pieces straight into a caller's string. A string that passes ValidUtf8 is quoted and
 * escaped here byte by byte; any other string goes to Dump. Integers are formatted with
 * std::to_chars, and doubles go through Dump. The tests compare every piece with Dump's output,
 * byte for byte.
 */
#include "utils/record/json_writer.h"

#include <charconv>
#include <cstdio>

namespace kvz::record {
namespace {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF): the texts the JSON library writes through unchanged.
bool ValidUtf8(std::string_view s) {
  // The bytes are read as unsigned so that the comparisons against 0x80 and above work whether or
  // not char is signed.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte sets the sequence length and narrows the range allowed for the second byte. lo
    // and hi start at the plain continuation range. For example, 0xE0 raises lo to 0xA0. Lead
    // bytes 0x80 to 0xC1 and 0xF5 to 0xFF reach the final else and fail.
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

}  // namespace

// Bytes that need no escape are gathered into runs and appended in one call. Each escape first
// flushes the run before it, then moves run past the escaped bytes.
void AppendJsonString(std::string& out, std::string_view s) {
  if (!ValidUtf8(s)) {
    // The replacement of invalid sequences is the library's own.
    out += Dump(ojson(std::string(s)));
    return;
  }
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  auto flush = [&](size_t upto) {
    if (upto > run) out.append(s.data() + run, upto - run);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    size_t skip = 1;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      case '<': esc = "\\u003c"; break;
      case '>': esc = "\\u003e"; break;
      case '&': esc = "\\u0026"; break;
      default:
        if (c < 0x20) {
          flush(i);
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          out += u;
          run = i + 1;
          continue;
        }
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
          esc = static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          skip = 3;
        }
        break;
    }
    if (!esc) continue;
    flush(i);
    out += esc;
    // Stepping to the last byte of the escaped sequence lets the loop's own ++i land on the next
    // sequence.
    i += skip - 1;
    run = i + 1;
  }
  flush(s.size());
  out += '"';
}

void AppendDump(std::string& out, const ojson& j) { out += Dump(j); }

void AppendJsonInt(std::string& out, int64_t v) {
  // 24 bytes hold the longest int64 or uint64 text, which is 20 characters, so to_chars cannot run
  // out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

void AppendJsonUint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Doubles go through Dump so that their digits match what the tree writes.
void AppendJsonDouble(std::string& out, double d) { out += Dump(ojson(d)); }

}  // namespace kvz::record
