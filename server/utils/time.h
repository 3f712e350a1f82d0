#pragma once
// A wall-clock instant with the zone offset it is shown in, covering the
// whole proleptic Gregorian range the texts below can name (the zero time is
// 0001-01-01 00:00:00 UTC).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz {

class Time {
 public:
  // The zero time: "0001-01-01T00:00:00Z".
  Time() = default;

  static Time Now();  // local zone
  static Time FromUnix(int64_t sec, int32_t nsec = 0, int32_t offset_seconds = 0);
  static Time FromSystem(std::chrono::system_clock::time_point tp);  // local zone
  static Time FromCivil(int year, int month, int day, int hour, int min, int sec,
                        int32_t nsec, int32_t offset_seconds);

  bool IsZero() const { return sec_ == kZeroSec && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  int64_t UnixNano() const { return sec_ * 1000000000 + nsec_; }
  int32_t Nanosecond() const { return nsec_; }
  int32_t Offset() const { return offset_; }
  std::chrono::system_clock::time_point System() const;

  Time In(int32_t offset_seconds) const { Time t = *this; t.offset_ = offset_seconds; return t; }
  Time UTC() const { return In(0); }
  Time Local() const;  // the host zone's offset at this instant
  Time Add(std::chrono::nanoseconds d) const;

  // "2006-01-02T15:04:05.999999999Z07:00": fraction trimmed of trailing
  // zeros (and left out when zero), "Z" for offset 0.
  std::string RFC3339Nano() const;
  // "2006-01-02T15:04:05Z07:00".
  std::string RFC3339() const;
  // The SQLite text form: "2006-01-02 15:04:05.999999999-07:00".
  std::string SQLite() const;
  // strftime-like layout on the shown (offset) civil time; %f is milliseconds.
  std::string Format(std::string_view layout) const;

  // RFC 3339 with or without fraction.
  static Result<Time> ParseRFC3339(std::string_view s);
  // "YYYY-MM-DD HH:MM:SS[.fraction][+HH:MM|Z]", also with "T" between date and
  // time; without an offset the text is read as UTC.
  static Result<Time> ParseSQLite(std::string_view s);

  friend bool operator==(const Time& a, const Time& b) { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend auto operator<=>(const Time& a, const Time& b) {
    if (a.sec_ != b.sec_) return a.sec_ <=> b.sec_;
    return a.nsec_ <=> b.nsec_;
  }

  struct Civil { int year, month, day, hour, min, sec; };
  Civil ShownCivil() const;  // civil time at the offset

 private:
  // Seconds of 0001-01-01T00:00:00Z relative to the Unix epoch.
  static constexpr int64_t kZeroSec = -62135596800;
  int64_t sec_ = kZeroSec;  // Unix seconds
  int32_t nsec_ = 0;
  int32_t offset_ = 0;      // seconds east of UTC
};

// The host zone's offset from UTC at the given Unix second.
int32_t LocalOffset(int64_t unix_sec);

// Time columns of SQLite hold texts with the zone offset they were written
// in, so two texts of one instant can differ and a later instant can sort
// first ("10:00:00+01:00" > "09:15:00+00:00"). The instant text is one text
// per instant whose byte order is the order of instants: the UTC SQLite
// form, years held within 0000..9999. Both data-access layers register it
// on their SQLite connections as the SQL function kvz_instant(x): the
// instant text of a time text, of an integer as Unix seconds, NULL for
// anything else.
inline constexpr std::string_view kInstantFunction = "kvz_instant";
std::string InstantText(const Time& t);
// No value for a text that is no time.
std::optional<std::string> InstantText(std::string_view time_text);

}  // namespace kvz
