/*
 * Parses and formats durations as nanosecond counts. ParseStdDuration reads an optional sign and a
 * run of number-unit pairs such as "1h30m" or "1.5s", summing them within the 64-bit range.
 * ParseDuration tries that form first, then a bare integer count of nanoseconds, then a days count
 * before "d" with an optional standard rest. FormatDuration writes the standard form, building
 * characters from the right and reversing them.
 */
#include "utils/duration.h"

#include "utils/quote.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kvz::utils {
namespace {

using std::chrono::nanoseconds;

// Magnitudes are built unsigned up to 2^63 so that the most negative int64 is reachable; positive
// results are then checked against 2^63 - 1.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |min int64|

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum class IntParse { kOk, kSyntax, kRange };

// A signed decimal 64-bit integer with an optional "+" or "-", nothing else.
IntParse ParseInt64(std::string_view s, int64_t& out) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return IntParse::kSyntax;
  uint64_t v = 0;
  for (char c : digits) {
    // Checked before multiplying, so v * 10 + digit never passes 2^63.
    if (v > (kMaxMagnitude - (c - '0')) / 10) return IntParse::kRange;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Only a negative value may reach 2^63: "-9223372036854775808" fits, "9223372036854775808" is
  // out of range.
  if (!neg && v > kMaxMagnitude - 1) return IntParse::kRange;
  // 0 - v wraps in unsigned arithmetic, and the cast gives the negative value.
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return IntParse::kOk;
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

uint64_t UnitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;  // µ micro sign, μ Greek mu
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ull * 1000000000;
  if (u == "h") return 3600ull * 1000000000;
  return 0;
}

}  // namespace

Result<nanoseconds> ParseStdDuration(std::string_view orig) {
  auto invalid = [&] { return Error("time: invalid duration " + Quote(orig)); };
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only a plain zero may go without a unit; "10" alone gets the missing-unit error below.
  if (s == "0") return nanoseconds(0);
  if (s.empty()) return invalid();

  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return invalid();
    // Whole part.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (v > kMaxMagnitude / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) return invalid();
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: digits beyond what 63 bits hold are read and dropped.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && IsDigit(s[j]); ++j) {
        if (overflow) continue;
        if (f > (kMaxMagnitude - 1) / 10) { overflow = true; continue; }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kMaxMagnitude) { overflow = true; continue; }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // A "." with no digits on either side, as in ".s", is refused.
    if (!pre && !post) return invalid();
    // Unit: everything up to the next number.
    size_t k = 0;
    while (k < s.size() && !(s[k] == '.' || IsDigit(s[k]))) ++k;
    if (k == 0) return Error("time: missing unit in duration " + Quote(orig));
    std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    uint64_t unit = UnitOf(u);
    if (unit == 0) return Error("time: unknown unit " + Quote(u) + " in duration " + Quote(orig));
    if (v > kMaxMagnitude / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // Example "1.5s": v = 1, f = 5, scale = 10; v becomes 1e9, plus 5 * (1e9 / 10) = 5e8, giving
      // 1500000000.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return invalid();
    }
    total += v;
    if (total > kMaxMagnitude) return invalid();
  }
  // A negative total may be exactly 2^63, which gives the minimum int64.
  if (neg) return nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return invalid();
  return nanoseconds(static_cast<int64_t>(total));
}

Result<nanoseconds> ParseDuration(std::string_view text) {
  std::string_view s = TrimSpace(text);
  // The standard form's error is dropped when the other forms are tried.
  if (auto d = ParseStdDuration(s); d.ok()) return d;

  // With no "d" the text must be a bare integer: "1500" gives 1500 ns.
  size_t dpos = s.find('d');
  if (dpos == std::string_view::npos) {
    // A bare count of nanoseconds.
    int64_t n = 0;
    switch (ParseInt64(s, n)) {
      case IntParse::kOk: return nanoseconds(n);
      case IntParse::kRange: return Error("strconv.ParseInt: parsing " + Quote(s) + ": value out of range");
      case IntParse::kSyntax: break;
    }
    return Error("strconv.ParseInt: parsing " + Quote(s) + ": invalid syntax");
  }

  // Days, then an optional standard rest. Sums beyond the representable
  // range stop at its ends instead of wrapping round.
  int64_t days = 0;
  // A days prefix that is not an integer counts as zero days instead of failing. Example "2d3h": 2
  // * 86400e9 = 172800000000000, plus 3h = 10800000000000, gives 183600000000000.
  if (ParseInt64(s.substr(0, dpos), days) != IntParse::kOk) days = 0;
  constexpr int64_t kDay = int64_t{24} * 3600 * 1000000000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t total = 0;
  if (__builtin_mul_overflow(days, kDay, &total)) return nanoseconds(days < 0 ? kMin : kMax);
  // A rest that does not parse is ignored: "1dfoo" gives one day.
  if (auto rest = ParseStdDuration(s.substr(dpos + 1)); rest.ok()) {
    int64_t r = rest->count();
    if (__builtin_add_overflow(total, r, &total)) return nanoseconds(r < 0 ? kMin : kMax);
  }
  return nanoseconds(total);
}

std::string FormatDuration(nanoseconds d) {
  // Built from the right, then reversed.
  std::string r;
  // Converting to unsigned before negating gives the magnitude even of the minimum int64, which no
  // int64 can hold.
  uint64_t u = static_cast<uint64_t>(d.count());
  bool neg = d.count() < 0;
  if (neg) u = 0 - u;

  // Writes prec digits of v, lowest first, skipping trailing zeros, adds the point only when a
  // digit was written, and returns the whole part that is left.
  auto frac = [&](uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      uint64_t digit = v % 10;
      print = print || digit != 0;
      if (print) r += static_cast<char>('0' + digit);
      v /= 10;
    }
    if (print) r += '.';
    return v;
  };
  auto integer = [&](uint64_t v) {
    if (v == 0) { r += '0'; return; }
    while (v > 0) { r += static_cast<char>('0' + v % 10); v /= 10; }
  };

  constexpr uint64_t kSecond = 1000000000;
  if (u < kSecond) {
    int prec = 0;
    r += 's';
    // The "s" already in r is discarded on this path.
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      r += 'n';
    } else if (u < 1000000) {
      prec = 3;
      r += "\xB5\xC2";  // "µ" reversed
    } else {
      prec = 6;
      r += 'm';
    }
    // Example 1500 ns: r holds "s" and the reversed "µ", frac(1500, 3) skips two zeros, writes
    // "5." and returns 1, and integer writes "1"; reversed, this gives "1.5µs".
    u = frac(u, prec);
    integer(u);
  } else {
    r += 's';
    // Example 90 s: the nine zero digits write nothing and leave 90, integer(30) writes "03", 90 /
    // 60 = 1 adds "m1", and reversal gives "1m30s". Once hours appear, minutes are always written,
    // so 3600 s is "1h0m0s".
    u = frac(u, 9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      r += 'm';
      integer(u % 60);
      u /= 60;
      if (u > 0) {
        r += 'h';
        integer(u);
      }
    }
  }
  if (neg) r += '-';
  std::reverse(r.begin(), r.end());
  return r;
}

}  // namespace kvz::utils
