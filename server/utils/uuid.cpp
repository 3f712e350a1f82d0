/*
 * Generates random version 4 UUIDs from the kernel's random source, parses several text forms into
 * 16 bytes, and formats bytes back as lower-case hyphenated text. Parse first strips an
 * exact-length "urn:uuid:" prefix or braces, then reads either 32 contiguous hex digits or 36
 * characters with hyphens at fixed offsets.
 */
#include "utils/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kvz {

namespace {

// Maps one hex digit of either case to 0..15, and returns -1 so callers can reject any other
// character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Uuid Uuid::NewV4() {
  Bytes b{};
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps filling from offset got until
  // all 16 are set, and retries after EINTR.
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a random source no identifier can be trusted to be unique.
      throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
  return Uuid(b);
}

Result<Uuid> Uuid::Parse(std::string_view s) {
  std::string_view in = s;
  // Unwrapping happens only at exact lengths: 45 for the urn prefix and 38 for braces around 36
  // characters.
  if (s.size() == 36 + 9 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
  else if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  Bytes b{};
  if (s.size() == 32) {
    for (size_t i = 0; i < 16; ++i) {
      int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
      if (hi < 0 || lo < 0) return Error("invalid UUID format");
      b[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return Uuid(b);
  }
  // The message reports the length of the text as given, so a braced input of another length
  // reports the length including its braces.
  if (s.size() != 36) return Error("invalid UUID length: " + std::to_string(in.size()));
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return Error("invalid UUID format");
  size_t pos = 0;
  for (size_t i = 0; i < 16; ++i) {
    // Skips the hyphen before bytes 4, 6, 8 and 10, so pos visits 0, 2, 4, 6, 9, 11, 14, 16, 19,
    // 21, 24 and so on.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) ++pos;
    int hi = HexValue(s[pos]), lo = HexValue(s[pos + 1]);
    if (hi < 0 || lo < 0) return Error("invalid UUID format");
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return Uuid(b);
}

std::string Uuid::String() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // A hyphen before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 digit groups, exactly 36
    // characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes_[i] >> 4]);
    out.push_back(kHex[bytes_[i] & 0xf]);
  }
  return out;
}

}  // namespace kvz
