/*
 * Turns cron texts into schedules and finds their next firing time. Each of the six fields
 * (second, minute, hour, day of month, month, day of week) becomes a 64-bit mask with bit v set
 * when value v is allowed, plus kStarBit when written as * or ?; descriptors such as @daily map to
 * fixed masks and @every to a constant delay. SpecSchedule::Next walks forward in the host zone's
 * civil time through localtime_r and mktime, one field at a time, while
 * ConstantDelaySchedule::Next adds its delay to the current second.
 */
#include "utils/timer/schedule.h"

#include <ctime>
#include <string>
#include <vector>

#include "utils/duration.h"

namespace kvz::timer {

namespace {

// Marks a field written as * or ? with a step of at most 1; it sits above every field value, which
// tops out at 59.
constexpr uint64_t kStarBit = uint64_t{1} << 63;

struct Bounds {
  unsigned min, max;
  const char* const* names;  // nullptr-terminated, value = min + index
};

const char* const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul",
                                   "aug", "sep", "oct", "nov", "dec", nullptr};
const char* const kDowNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};

constexpr Bounds kSeconds{0, 59, nullptr};
constexpr Bounds kMinutes{0, 59, nullptr};
constexpr Bounds kHours{0, 23, nullptr};
constexpr Bounds kDom{1, 31, nullptr};
constexpr Bounds kMonths{1, 12, kMonthNames};
constexpr Bounds kDow{0, 6, kDowNames};

// Sets every step-th bit from min to max: Bits(0, 59, 15) sets 0, 15, 30 and 45.
uint64_t Bits(unsigned min, unsigned max, unsigned step) {
  uint64_t b = 0;
  for (unsigned i = min; i <= max; i += step) b |= uint64_t{1} << i;
  return b;
}

uint64_t All(const Bounds& r) { return Bits(r.min, r.max, 1) | kStarBit; }

// Always returns at least one piece and keeps empty ones, so a,,b gives an empty middle piece that
// then fails as a number.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// Splits on runs of blanks and, unlike Split, drops empty pieces.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !blank(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string Str(std::string_view s) { return std::string(s); }

// At most nine digits keep std::stol from overflowing; a sign is allowed, but only -0 may carry a
// minus.
Result<unsigned> ParseNumber(std::string_view expr) {
  std::string_view digits = expr;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty() && digits.size() <= 9;
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  if (!ok) return Error("failed to parse int from " + Str(expr) + ": invalid syntax");
  long v = std::stol(std::string(digits));
  if (negative && v != 0) return Error("negative number (-" + std::to_string(v) + ") not allowed: " + Str(expr));
  return static_cast<unsigned>(v);
}

// Names match regardless of case and map to min plus their index, so Jan is 1 and SAT is 6;
// anything else must be a number.
Result<unsigned> ParseIntOrName(std::string_view expr, const Bounds& r) {
  if (r.names) {
    std::string lower;
    for (char c : expr) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (unsigned i = 0; r.names[i]; ++i)
      if (lower == r.names[i]) return r.min + i;
  }
  return ParseNumber(expr);
}

// Handles one comma-free part: *, ?, a value or a low-high range, each with an optional /step.
Result<uint64_t> ParseRange(std::string_view expr, const Bounds& r) {
  auto range_and_step = Split(expr, '/');
  auto low_and_high = Split(range_and_step[0], '-');
  bool single = low_and_high.size() == 1;
  unsigned start = 0, end = 0, step = 1;
  uint64_t extra = 0;
  if (low_and_high[0] == "*" || low_and_high[0] == "?") {
    start = r.min;
    end = r.max;
    extra = kStarBit;
  } else {
    auto s = ParseIntOrName(low_and_high[0], r);
    if (!s) return s.error();
    start = *s;
    if (low_and_high.size() == 1) {
      end = start;
    } else if (low_and_high.size() == 2) {
      auto e = ParseIntOrName(low_and_high[1], r);
      if (!e) return e.error();
      end = *e;
    } else {
      return Error("too many hyphens: " + Str(expr));
    }
  }
  // With a single start the step runs to the maximum, so 5/20 on minutes sets 5, 25 and 45.
  if (range_and_step.size() == 2) {
    auto st = ParseNumber(range_and_step[1]);
    if (!st) return st.error();
    step = *st;
    // "N/step" runs from N to the maximum.
    if (single) end = r.max;
    if (step > 1) extra = 0;
  } else if (range_and_step.size() > 2) {
    return Error("too many slashes: " + Str(expr));
  }
  if (start < r.min)
    return Error("beginning of range (" + std::to_string(start) + ") below minimum (" + std::to_string(r.min) + "): " + Str(expr));
  if (end > r.max)
    return Error("end of range (" + std::to_string(end) + ") above maximum (" + std::to_string(r.max) + "): " + Str(expr));
  if (start > end)
    return Error("beginning of range (" + std::to_string(start) + ") beyond end of range (" + std::to_string(end) + "): " + Str(expr));
  if (step == 0) return Error("step of range should be a positive number: " + Str(expr));
  return Bits(start, end, step) | extra;
}

// Comma-separated parts are ORed: 1,15 sets bits 1 and 15, and one bad part fails the whole field.
Result<uint64_t> ParseField(std::string_view field, const Bounds& r) {
  uint64_t bits = 0;
  for (std::string_view part : Split(field, ',')) {
    auto b = ParseRange(part, r);
    if (!b) return b.error();
    bits |= *b;
  }
  return bits;
}

// Descriptors become fixed specs where the mask 1 is bit 0, so @daily fires at 00:00:00 and
// @hourly at minute 0 of every hour.
Result<std::shared_ptr<const Schedule>> ParseDescriptor(std::string_view d) {
  auto spec = std::make_shared<SpecSchedule>();
  auto fixed = [&](uint64_t dom, uint64_t month, uint64_t dow, uint64_t hour) {
    spec->second = 1;
    spec->minute = 1;
    spec->hour = hour;
    spec->dom = dom;
    spec->month = month;
    spec->dow = dow;
    return Result<std::shared_ptr<const Schedule>>(spec);
  };
  if (d == "@yearly" || d == "@annually") return fixed(uint64_t{1} << kDom.min, uint64_t{1} << kMonths.min, All(kDow), 1);
  if (d == "@monthly") return fixed(uint64_t{1} << kDom.min, All(kMonths), All(kDow), 1);
  // Day of month keeps the star bit, so the day rule asks both fields to match and only Sundays
  // pass.
  if (d == "@weekly") return fixed(All(kDom), All(kMonths), uint64_t{1} << kDow.min, 1);
  if (d == "@daily" || d == "@midnight") return fixed(All(kDom), All(kMonths), All(kDow), 1);
  if (d == "@hourly") return fixed(All(kDom), All(kMonths), All(kDow), All(kHours));
  constexpr std::string_view kEvery = "@every ";
  if (d.substr(0, kEvery.size()) == kEvery) {
    auto dur = utils::ParseStdDuration(d.substr(kEvery.size()));
    if (!dur) return Error("failed to parse duration " + Str(d) + ": " + dur.error().text(), dur.error());
    auto every = std::make_shared<ConstantDelaySchedule>();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(*dur);
    // The duration is truncated to whole seconds, and anything under one second becomes one
    // second.
    every->delay = secs < std::chrono::seconds(1) ? std::chrono::seconds(1) : secs;
    return Result<std::shared_ptr<const Schedule>>(every);
  }
  return Error("unrecognized descriptor: " + Str(d));
}

// Civil time in the host zone.
struct Civil {
  int year, month, day, hour, min, sec, wday;
};

// wday counts from 0 for Sunday, matching kDow.
Civil Local(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

// A civil time in the host zone, normalised (month 13 is January of the
// next year, day 32 the first of the next month).
int64_t Date(int year, int month, int day, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // tm_isdst -1 leaves it to mktime to decide whether daylight-saving time applies.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// Floors rather than truncates, so an instant before 1970 goes to the earlier second.
int64_t FloorSeconds(TimePoint t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

TimePoint FromSeconds(int64_t s) { return TimePoint(std::chrono::seconds(s)); }

bool Has(uint64_t bits, int v) { return (bits >> v) & 1; }

}  // namespace

// Searches from the whole second after tp, so 12:00:00.7 starts at 12:00:01. Fields are matched
// from month down to second; the first time any field must move, added truncates the smaller
// fields to their start, and a field that wraps restarts the pass. For 0 30 9 * * * from Monday
// 10:00:00 the hour steps to Tuesday 00:00 and wraps, then the next pass reaches 09:00, then
// 09:30, giving Tuesday 09:30:00.
TimePoint SpecSchedule::Next(TimePoint tp) const {
  int64_t t = FloorSeconds(tp) + 1;
  bool added = false;
  // A search that passes five years beyond the start year returns a zero time, which Cron treats
  // as no next run.
  const int year_limit = Local(t).year + 5;

  // If either day field carries the star bit, both must match, which leaves the other to decide;
  // otherwise either may match, so 0 0 1 * MON runs on the 1st and on every Monday.
  auto day_matches = [&](const Civil& c) {
    bool dom_match = Has(dom, c.day);
    bool dow_match = Has(dow, c.wday);
    if ((dom & kStarBit) || (dow & kStarBit)) return dom_match && dow_match;
    return dom_match || dow_match;
  };

  for (;;) {  // each pass starts over after a field wrapped
    Civil c = Local(t);
    if (c.year > year_limit) return TimePoint{};
    bool wrapped = false;

    while (!Has(month, c.month)) {
      if (!added) {
        added = true;
        t = Date(c.year, c.month, 1, 0, 0, 0);
        c = Local(t);
      }
      // Date turns month 13 into January of the next year; reaching January means the year moved,
      // so the pass restarts and rechecks the year limit.
      t = Date(c.year, c.month + 1, c.day, c.hour, c.min, c.sec);
      c = Local(t);
      if (c.month == 1) { wrapped = true; break; }
    }
    if (wrapped) continue;

    while (!day_matches(c)) {
      if (!added) {
        added = true;
        t = Date(c.year, c.month, c.day, 0, 0, 0);
        c = Local(t);
      }
      t = Date(c.year, c.month, c.day + 1, c.hour, c.min, c.sec);
      c = Local(t);
      // A daylight-saving change can move midnight; put it back.
      if (c.hour != 0) {
        // A midnight shifted to 23:00 moves ahead one hour, one shifted to 01:00 moves back one.
        t += c.hour > 12 ? int64_t{24 - c.hour} * 3600 : -int64_t{c.hour} * 3600;
        c = Local(t);
      }
      // Day 1 means the month changed, so the month field is checked again.
      if (c.day == 1) { wrapped = true; break; }
    }
    if (wrapped) continue;

    while (!Has(hour, c.hour)) {
      if (!added) {
        added = true;
        t = Date(c.year, c.month, c.day, c.hour, 0, 0);
      }
      // Steps one real hour at a time and reads the hour back from the host zone.
      t += 3600;
      c = Local(t);
      // Hour 0 means the day changed, so the day and month are checked again.
      if (c.hour == 0) { wrapped = true; break; }
    }
    if (wrapped) continue;

    while (!Has(minute, c.min)) {
      if (!added) {
        added = true;
        // Truncates to the minute; the double modulo keeps the remainder non-negative for times
        // before 1970.
        t -= ((t % 60) + 60) % 60;
      }
      t += 60;
      c = Local(t);
      if (c.min == 0) { wrapped = true; break; }
    }
    if (wrapped) continue;

    while (!Has(second, c.sec)) {
      // Seconds are the smallest field, so there is nothing left to truncate; only added is set.
      added = true;
      t += 1;
      c = Local(t);
      if (c.sec == 0) { wrapped = true; break; }
    }
    if (wrapped) continue;

    return FromSeconds(t);
  }
}

// Counts from the floored second of t, not from any previous run: 12:00:00.7 with a 10 s delay
// gives 12:00:10.
TimePoint ConstantDelaySchedule::Next(TimePoint t) const {
  return FromSeconds(FloorSeconds(t)) + delay;
}

Result<std::shared_ptr<const Schedule>> ParseSchedule(std::string_view spec, bool with_seconds) {
  auto fields = Fields(spec);
  // Fields drops blanks, so a spec of only blanks counts as empty, and every field has at least
  // one character for front().
  if (fields.empty()) return Error("empty spec string");
  if (fields.front().front() == '@') {
    // Descriptors keep their own inner blank ("@every 1h").
    std::size_t at = spec.find('@');
    std::string_view d = spec.substr(at);
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t' || d.back() == '\n' || d.back() == '\r')) d.remove_suffix(1);
    return ParseDescriptor(d);
  }
  const std::size_t expected = with_seconds ? 6 : 5;
  // A wrong count lists the fields found, as in expected exactly 5 fields, found 4: [* * * *].
  if (fields.size() != expected) {
    std::string list = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) list += (i ? " " : "") + Str(fields[i]);
    list += "]";
    return Error("expected exactly " + std::to_string(expected) + " fields, found " +
                 std::to_string(fields.size()) + ": " + list);
  }
  std::vector<std::string_view> all;
  // Five-field texts get second 0 prepended, so they fire at the start of a minute.
  if (!with_seconds) all.push_back("0");
  all.insert(all.end(), fields.begin(), fields.end());

  auto s = std::make_shared<SpecSchedule>();
  // bounds and slots line up in field order, seconds first, matching the order of all.
  const Bounds* bounds[] = {&kSeconds, &kMinutes, &kHours, &kDom, &kMonths, &kDow};
  uint64_t* slots[] = {&s->second, &s->minute, &s->hour, &s->dom, &s->month, &s->dow};
  for (int i = 0; i < 6; ++i) {
    auto bits = ParseField(all[i], *bounds[i]);
    if (!bits) return bits.error();
    *slots[i] = *bits;
  }
  return Result<std::shared_ptr<const Schedule>>(s);
}

}  // namespace kvz::timer
