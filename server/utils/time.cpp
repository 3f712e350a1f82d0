/*
 * Keeps each instant as Unix seconds plus a nanosecond part held in 0..999999999, with the offset
 * it is shown at; comparisons look only at the first two. Civil dates map to and from day counts
 * through DaysFromCivil and CivilFromDays, and FloorDiv keeps times before 1970 on the right day
 * and second. FromCivil and ParseCommon turn civil fields or text into an instant, while
 * ShownCivil turns an instant back into fields at its stored offset for every text form.
 * InstantText gives one UTC text per instant for use inside SQLite.
 */
#include "utils/time.h"

#include <ctime>

#include <fmt/format.h>

namespace kvz {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day last, and the era floor keeps yoe in 0..399 for
  // negative years too; 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4*146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reverses DaysFromCivil: the shift puts day 0 on 0000-03-01, mp counts months from March (0) to
// February (11), and a January or February result adds one back to the year.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Division rounding toward minus infinity: FloorDiv(-1, 1000000000) is -1 where plain / gives 0,
// so -1 ns becomes second -1 plus 999999999 ns.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Expects nsec in 0..999999999: 42000000 pads to 042000000 and trims to .042, while zero gives no
// fraction and no dot.
std::string Fraction(int32_t nsec) {
  if (nsec == 0) return {};
  std::string f = fmt::format("{:09d}", nsec);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return "." + f;
}

// Shows hours and minutes only: -25200 gives -07:00.
std::string OffsetText(int32_t off, bool z_for_utc) {
  if (off == 0 && z_for_utc) return "Z";
  char sign = off < 0 ? '-' : '+';
  int a = off < 0 ? -off : off;
  return fmt::format("{}{:02d}:{:02d}", sign, a / 3600, (a / 60) % 60);
}

// Digits reads exactly n digits and Lit one character; each moves i only on success, so a caller
// can try another alternative at the same place.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool Digits(int n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += n;
    out = v;
    return true;
  }
  bool Lit(char c) {
    if (i < s.size() && s[i] == c) { ++i; return true; }
    return false;
  }
  bool Done() const { return i == s.size(); }
};

// Reads date, separator, time, optional fraction and offset in that fixed order; the sqlite flag
// also allows a blank or lowercase t as separator and lets the offset be missing, which leaves it
// 0 (UTC).
Result<Time> ParseCommon(std::string_view text, bool sqlite) {
  auto bad = [&] { return Error(fmt::format("parsing time \"{}\": invalid time text", text)); };
  Cursor c{text};
  int Y, M, D, h, m, s;
  if (!c.Digits(4, Y) || !c.Lit('-') || !c.Digits(2, M) || !c.Lit('-') || !c.Digits(2, D)) return bad();
  if (!(c.Lit('T') || (sqlite && (c.Lit(' ') || c.Lit('t'))))) return bad();
  if (!c.Digits(2, h) || !c.Lit(':') || !c.Digits(2, m) || !c.Lit(':') || !c.Digits(2, s)) return bad();
  // Hours, minutes and seconds stop at 23, 59 and 59, so a leap second written as 60 is refused.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || s > 59) return bad();
  int32_t ns = 0;
  // Any number of fraction digits is accepted, dot or comma, but only the first nine count,
  // truncated; the padding loop then scales to nanoseconds, so .5 becomes 500000000.
  if (c.Lit('.') || c.Lit(',')) {
    int digits = 0;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      if (digits < 9) ns = ns * 10 + (text[c.i] - '0');
      ++digits;
      ++c.i;
    }
    if (digits == 0) return bad();
    for (int k = digits; k < 9; ++k) ns *= 10;
  }
  int32_t off = 0;
  if (c.Lit('Z') || c.Lit('z')) {
  } else if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
    // The offset may be +HH, +HH:MM or +HHMM; any other text after the hour fails.
    int sign = text[c.i] == '-' ? -1 : 1;
    ++c.i;
    int oh, om = 0;
    if (!c.Digits(2, oh)) return bad();
    if (c.Lit(':')) {
      if (!c.Digits(2, om)) return bad();
    } else if (!c.Done()) {
      if (!c.Digits(2, om)) return bad();
    }
    // -07:00 gives -25200 seconds east of UTC.
    off = sign * (oh * 3600 + om * 60);
  } else if (!sqlite) {
    return bad();
  }
  // Anything left after the offset makes the whole parse fail.
  if (!c.Done()) return bad();
  return Time::FromCivil(Y, M, D, h, m, s, ns, off);
}

}  // namespace

// Reads tm_gmtoff from the host zone rules for that second; if localtime_r fails the offset is
// taken as 0.
int32_t LocalOffset(int64_t unix_sec) {
  time_t t = static_cast<time_t>(unix_sec);
  struct tm tmv {};
  if (!localtime_r(&t, &tmv)) return 0;
  return static_cast<int32_t>(tmv.tm_gmtoff);
}

// Carries nsec into whole seconds so nsec_ ends in 0..999999999: nsec -1 gives sec-1 and
// 999999999, nsec 1500000000 gives sec+1 and 500000000.
Time Time::FromUnix(int64_t sec, int32_t nsec, int32_t offset_seconds) {
  Time t;
  sec += FloorDiv(nsec, 1000000000);
  nsec = static_cast<int32_t>(nsec - FloorDiv(nsec, 1000000000) * 1000000000);
  t.sec_ = sec;
  t.nsec_ = nsec;
  t.offset_ = offset_seconds;
  return t;
}

// Flooring keeps a non-negative nanosecond part for times before 1970, and the result is shown at
// the host offset for that second.
Time Time::FromSystem(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t sec = FloorDiv(ns, 1000000000);
  int32_t nsec = static_cast<int32_t>(ns - sec * 1000000000);
  return FromUnix(sec, nsec, LocalOffset(sec));
}

Time Time::Now() { return FromSystem(std::chrono::system_clock::now()); }

Time Time::FromCivil(int year, int month, int day, int hour, int min, int sec, int32_t nsec,
                     int32_t offset_seconds) {
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Builds the wall-clock seconds at the offset and subtracts the offset to get Unix seconds:
  // 14:03:09 at +08:00 is 06:03:09 UTC.
  int64_t local = days * 86400 + hour * 3600 + min * 60 + sec;
  return FromUnix(local - offset_seconds, nsec, offset_seconds);
}

std::chrono::system_clock::time_point Time::System() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(sec_) + std::chrono::nanoseconds(nsec_)));
}

Time Time::Local() const { return In(LocalOffset(sec_)); }

// Splits d into floored seconds and a remainder in 0..999999999, so rest stays under 2e9 and fits
// int32 before FromUnix carries it; 0.9 s plus -0.2 s gives s = -1 and rest 1.7e9, which carries
// back to the same second and 0.7 s.
Time Time::Add(std::chrono::nanoseconds d) const {
  int64_t n = d.count();
  int64_t s = FloorDiv(n, 1000000000);
  int64_t rest = n - s * 1000000000 + nsec_;
  return FromUnix(sec_ + s, static_cast<int32_t>(rest), offset_);
}

Time::Civil Time::ShownCivil() const {
  // Adds the offset before splitting into days and floors, so a negative local count lands on the
  // earlier day: Unix -1 is day -1 with 86399 seconds, 23:59:59 of 1969-12-31.
  int64_t local = sec_ + offset_;
  int64_t days = FloorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  Civil c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.min = static_cast<int>((secs / 60) % 60);
  c.sec = static_cast<int>(secs % 60);
  return c;
}

std::string Time::RFC3339Nano() const {
  auto c = ShownCivil();
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", c.year, c.month, c.day, c.hour,
                     c.min, c.sec, Fraction(nsec_), OffsetText(offset_, true));
}

// The fraction is left out by truncation, so a time at 09.999 seconds prints as 09.
std::string Time::RFC3339() const {
  auto c = ShownCivil();
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", c.year, c.month, c.day, c.hour,
                     c.min, c.sec, OffsetText(offset_, true));
}

// Unlike the RFC 3339 forms, offset 0 prints as +00:00 rather than Z.
std::string Time::SQLite() const {
  auto c = ShownCivil();
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{}{}", c.year, c.month, c.day, c.hour,
                     c.min, c.sec, Fraction(nsec_), OffsetText(offset_, false));
}

// Plain characters are copied; a % at the very end is copied as is, and an unknown directive such
// as %q is kept as its two characters.
std::string Time::Format(std::string_view layout) const {
  auto c = ShownCivil();
  std::string out;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] != '%' || i + 1 == layout.size()) { out += layout[i]; continue; }
    char k = layout[++i];
    switch (k) {
      case 'Y': out += fmt::format("{:04d}", c.year); break;
      case 'm': out += fmt::format("{:02d}", c.month); break;
      case 'd': out += fmt::format("{:02d}", c.day); break;
      case 'H': out += fmt::format("{:02d}", c.hour); break;
      case 'M': out += fmt::format("{:02d}", c.min); break;
      case 'S': out += fmt::format("{:02d}", c.sec); break;
      // Truncates to milliseconds: 42000000 ns gives 042.
      case 'f': out += fmt::format("{:03d}", nsec_ / 1000000); break;
      case '%': out += '%'; break;
      default: out += '%'; out += k;
    }
  }
  return out;
}

Result<Time> Time::ParseRFC3339(std::string_view s) { return ParseCommon(s, false); }
Result<Time> Time::ParseSQLite(std::string_view s) { return ParseCommon(s, true); }

std::string InstantText(const Time& t) {
  // Four-digit years keep the byte order; an offset can carry a text of
  // year 0000 or 9999 one day over, which is held at the bound.
  static const Time kFirst = Time::FromCivil(0, 1, 1, 0, 0, 0, 0, 0);
  static const Time kLast = Time::FromCivil(9999, 12, 31, 23, 59, 59, 999999999, 0);
  // The comparisons look only at seconds and nanoseconds, so t's offset plays no part in the
  // clamp; UTC() then sets the shown offset to 0.
  Time u = (t < kFirst ? kFirst : (kLast < t ? kLast : t)).UTC();
  // The SQLite text form in UTC: a whole second ends in "+" and a trimmed
  // fraction never ends in "0", so byte order is the order of instants.
  return u.SQLite();
}

// Uses the SQLite parser, so texts with T and texts without an offset, read as UTC, both give an
// instant text.
std::optional<std::string> InstantText(std::string_view time_text) {
  auto t = Time::ParseSQLite(time_text);
  if (!t.ok()) return std::nullopt;
  return InstantText(*t);
}

}  // namespace kvz
