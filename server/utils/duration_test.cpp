/*
 * Checks the duration texts against tables. Each ParseDuration case must give an exact nanosecond
 * count or fail with an exact error text. The standard form's own errors are pinned separately,
 * and day counts beyond the 64-bit range must stop at its ends. Every FormatDuration text is also
 * read back through ParseDuration to the same count.
 */
#include <gtest/gtest.h>

#include <limits>

#include "utils/duration.h"

using namespace std::chrono;
using kvz::utils::FormatDuration;
using kvz::utils::ParseDuration;

TEST(ParseDuration, Table) {
  struct Case {
    const char* text;
    nanoseconds want;
    const char* err;  // non-null: the expected error text
  };
  // Cases with "d" never fail. "1.5d" and "xd" give 0 because the part before the first "d" is not
  // an integer, and "2d+junk" keeps 48h because the part after the "d" is not a standard duration.
  // Error texts show the trimmed input, so three blanks report "". A text without "d" that is not
  // a standard duration falls to the integer reading, which is why "9999999999h" reports invalid
  // syntax.
  const Case cases[] = {
      {"7d", hours(168), nullptr},
      {"1d", hours(24), nullptr},
      {"1d12h", hours(36), nullptr},
      {"2d+junk", hours(48), nullptr},
      {"2dxyz", hours(48), nullptr},
      {"xd", nanoseconds(0), nullptr},
      {"d", nanoseconds(0), nullptr},
      {"-1d", hours(-24), nullptr},
      {"1.5d", nanoseconds(0), nullptr},  // the day count must be an integer
      {"3600", nanoseconds(3600), nullptr},
      {"-5", nanoseconds(-5), nullptr},
      {" 72h ", hours(72), nullptr},
      {"\t90m\n", minutes(90), nullptr},
      {"1h30m", minutes(90), nullptr},
      {"1.5h", minutes(90), nullptr},
      {"-1.5s", milliseconds(-1500), nullptr},
      {"+2s", seconds(2), nullptr},
      {"0", nanoseconds(0), nullptr},
      {"300ms", milliseconds(300), nullptr},
      {"10us", microseconds(10), nullptr},
      {"10\xC2\xB5s", microseconds(10), nullptr},
      {"10\xCE\xBCs", microseconds(10), nullptr},
      {"1ns", nanoseconds(1), nullptr},
      {".5s", milliseconds(500), nullptr},
      {"5.s", seconds(5), nullptr},
      {"2562047h47m16.854775807s", nanoseconds(std::numeric_limits<int64_t>::max()), nullptr},
      {"abc", {}, "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"", {}, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"   ", {}, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"1x", {}, "strconv.ParseInt: parsing \"1x\": invalid syntax"},
      {"99999999999999999999", {}, "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"9999999999h", {}, "strconv.ParseInt: parsing \"9999999999h\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    if (c.err) {
      ASSERT_FALSE(got.ok()) << "text " << c.text;
      EXPECT_EQ(got.error().text(), c.err) << "text " << c.text;
    } else {
      // The streamed got.error() is only evaluated when the assertion fails, that is, when got
      // holds an error.
      ASSERT_TRUE(got.ok()) << "text " << c.text << ": " << got.error().text();
      EXPECT_EQ(got->count(), c.want.count()) << "text " << c.text;
    }
  }
}

TEST(ParseDuration, StandardFormErrors) {
  using kvz::utils::ParseStdDuration;
  EXPECT_EQ(ParseStdDuration("1").error().text(), "time: missing unit in duration \"1\"");
  EXPECT_EQ(ParseStdDuration("1d").error().text(), "time: unknown unit \"d\" in duration \"1d\"");
  EXPECT_EQ(ParseStdDuration("").error().text(), "time: invalid duration \"\"");
  EXPECT_EQ(ParseStdDuration(".s").error().text(), "time: invalid duration \".s\"");
  EXPECT_EQ(ParseStdDuration("-").error().text(), "time: invalid duration \"-\"");
  EXPECT_EQ(ParseStdDuration("9223372036854775808ns").error().text(),
            "time: invalid duration \"9223372036854775808ns\"");
  // The negative bound parses while the positive text above fails, because a signed 64-bit count
  // reaches one step further below zero than above it.
  EXPECT_EQ(ParseStdDuration("-9223372036854775808ns")->count(), std::numeric_limits<int64_t>::min());
}

TEST(ParseDuration, HugeDayCountsStopAtTheRangeEnds) {
  EXPECT_EQ(ParseDuration("999999999999d")->count(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ParseDuration("-999999999999d")->count(), std::numeric_limits<int64_t>::min());
  // 106751 days are 2562024h; adding 2562047h passes the largest count, so the sum stops there
  // instead of wrapping.
  EXPECT_EQ(ParseDuration("106751d2562047h")->count(), std::numeric_limits<int64_t>::max());
}

TEST(FormatDuration, Table) {
  struct Case {
    nanoseconds d;
    const char* want;
  };
  const Case cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(1100), "1.1\xC2\xB5s"},
      {microseconds(2200), "2.2ms"},
      {milliseconds(100), "100ms"},
      {milliseconds(1500), "1.5s"},
      {seconds(90), "1m30s"},
      {seconds(-90), "-1m30s"},
      {hours(2), "2h0m0s"},
      {hours(168), "168h0m0s"},
      {seconds(3661) + milliseconds(5), "1h1m1.005s"},
      {nanoseconds(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {nanoseconds(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  // The last two cases end in ...807 and ...808 for the same reason the parse bounds differ: the
  // signed range is one larger below zero.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.want);
    // Every text reads back as the same duration.
    EXPECT_EQ(ParseDuration(FormatDuration(c.d))->count(), c.d.count()) << c.want;
  }
}
