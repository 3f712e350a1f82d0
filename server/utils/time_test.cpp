/*
 * Checks the zero time, the text forms at a non-zero offset, and the RFC 3339 and SQLite parsers
 * on texts they must accept or refuse.
 */
#include <gtest/gtest.h>

#include "utils/time.h"

using kvz::Time;

TEST(Time, ZeroAndFormats) {
  EXPECT_EQ(Time().RFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time().IsZero());
  // 42000000 ns shows as .042 once trailing zeros are trimmed, and %f prints it as 042
  // milliseconds.
  Time t = Time::FromCivil(2024, 1, 2, 14, 3, 9, 42000000, 8 * 3600);
  EXPECT_EQ(t.RFC3339Nano(), "2024-01-02T14:03:09.042+08:00");
  EXPECT_EQ(t.RFC3339(), "2024-01-02T14:03:09+08:00");
  EXPECT_EQ(t.SQLite(), "2024-01-02 14:03:09.042+08:00");
  EXPECT_EQ(t.Format("%Y/%m/%d - %H:%M:%S.%f"), "2024/01/02 - 14:03:09.042");
  EXPECT_EQ(t.UTC().RFC3339(), "2024-01-02T06:03:09Z");
  EXPECT_EQ(Time::FromUnix(0).RFC3339(), "1970-01-01T00:00:00Z");
  // One second before the epoch floors into the previous day.
  EXPECT_EQ(Time::FromUnix(-1).RFC3339(), "1969-12-31T23:59:59Z");
}

TEST(Time, ParseTable) {
  struct Case { const char* text; bool sqlite; const char* want; };
  // A nullptr want means the parse must fail: the RFC 3339 parser refuses a blank separator and a
  // missing offset, and month 13 fails the range check.
  Case cases[] = {
      {"2024-01-02T14:03:09Z", false, "2024-01-02T14:03:09Z"},
      {"2024-01-02T14:03:09.5-07:00", false, "2024-01-02T14:03:09.5-07:00"},
      {"2024-01-02 14:03:09", true, "2024-01-02T14:03:09Z"},
      {"2024-01-02 14:03:09.123456789+01:00", true, "2024-01-02T14:03:09.123456789+01:00"},
      {"2024-01-02 14:03:09", false, nullptr},
      {"2024-13-02T14:03:09Z", false, nullptr},
      {"2024-01-02T14:03:09", false, nullptr},
      {"garbage", true, nullptr},
  };
  for (auto& c : cases) {
    auto r = c.sqlite ? Time::ParseSQLite(c.text) : Time::ParseRFC3339(c.text);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r->RFC3339Nano(), c.want);
    } else {
      EXPECT_FALSE(r.ok()) << c.text;
    }
  }
  // Round trip through the SQLite form keeps the instant.
  Time t = Time::FromUnix(1700000000, 120, 3600);
  // 120 ns prints as .00000012 and parses back to 120; equality compares the instant only, here
  // with a non-zero offset.
  EXPECT_EQ(*Time::ParseSQLite(t.SQLite()), t);
}
