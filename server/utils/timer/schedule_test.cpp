/*
 * Checks ParseSchedule against fixed instants: each case parses a text, asks the schedule for its
 * next activation after a given time, and compares the result with the expected text. Results are
 * compared as RFC 3339 text in UTC. The fixture sets TZ to UTC around every test, so local-zone
 * schedules line up with the UTC times written in the tables; only LocalZone switches to a zone
 * east of UTC. At turns texts into time points and Show turns them back, and bad texts are checked
 * by their exact error text.
 */
#include "utils/timer/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "utils/time.h"

namespace {

using kvz::timer::ParseSchedule;
using kvz::timer::TimePoint;

class ScheduleTest : public ::testing::Test {
 protected:
  // TZ is reset in both SetUp and TearDown, so a test that changes the zone cannot leak it into
  // the tests after it.
  void SetUp() override { SetZone("UTC0"); }
  void TearDown() override { SetZone("UTC0"); }
  // setenv alone changes only the environment; tzset makes the C time functions read the new zone,
  // which is what local-time schedules are computed in.
  static void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
};

// A text that fails to parse fails the current test, naming the text, and yields the zero time
// point so the case still prints a result.
TimePoint At(const char* rfc3339) {
  auto t = kvz::Time::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.ok()) << rfc3339;
  return t.ok() ? t->System() : TimePoint{};
}

// The zero time point is shown as "never", matching the answer Next gives when there is no
// activation; fractional seconds are printed, so any sub-second leftover in a result would show.
std::string Show(TimePoint t) {
  if (t == TimePoint{}) return "never";
  return kvz::Time::FromSystem(t).UTC().RFC3339Nano();
}

struct NextCase {
  const char* spec;
  bool with_seconds;
  const char* from;
  const char* want;  // UTC, or "never"
};

// Worked cases: "5/20" in the seconds field allows 5, 25 and 45, so from 08:00:06 the next is
// 08:00:25. With "0 0 13 * 5" both day fields are restricted, so Friday the 6th comes before the
// 13th. "30 2 29 2 *" skips to the leap day in 2028. "0 0 30 2 *" never matches.
TEST_F(ScheduleTest, NextActivation) {
  // The @every cases show the rounding: from 08:07:30.5 one hour later is 09:07:30, "500ms"
  // becomes one second and "2.7s" becomes two.
  const NextCase cases[] = {
      {"0 0 3 * * *", true, "2026-12-15T08:00:00Z", "2026-12-16T03:00:00Z"},
      {"0 0 3 * * *", true, "2026-12-15T02:59:59Z", "2026-12-15T03:00:00Z"},
      {"0 3 * * *", false, "2026-12-15T03:00:00Z", "2026-12-16T03:00:00Z"},  // strictly after
      {"*/15 * * * *", false, "2026-12-15T08:07:30Z", "2026-12-15T08:15:00Z"},
      {"5/20 * * * * *", true, "2026-12-15T08:00:06Z", "2026-12-15T08:00:25Z"},
      {"1-3,10 * * * *", false, "2026-12-15T08:03:00Z", "2026-12-15T08:10:00Z"},
      {"0 12 * * mon-fri", false, "2026-12-19T13:00:00Z", "2026-12-21T12:00:00Z"},  // Saturday -> Monday
      {"0 0 1 JAN,Jul ?", false, "2026-02-01T00:00:00Z", "2026-07-01T00:00:00Z"},
      {"0 0 13 * 5", false, "2026-02-01T00:00:00Z", "2026-02-06T00:00:00Z"},  // a Friday or the 13th
      {"0 0 13 * *", false, "2026-02-01T00:00:00Z", "2026-02-13T00:00:00Z"},
      {"0 0 13 * ?", false, "2026-02-14T00:00:00Z", "2026-03-13T00:00:00Z"},
      {"30 2 29 2 *", false, "2026-01-01T00:00:00Z", "2028-02-29T02:30:00Z"},
      {"0 0 30 2 *", false, "2026-01-01T00:00:00Z", "never"},
      {"59 23 31 12 *", false, "2026-12-31T23:59:00Z", "2027-12-31T23:59:00Z"},
      {"@daily", false, "2026-12-15T08:00:00Z", "2026-12-16T00:00:00Z"},
      {"@midnight", true, "2026-12-15T08:00:00Z", "2026-12-16T00:00:00Z"},
      {"@hourly", false, "2026-12-15T08:00:00.5Z", "2026-12-15T09:00:00Z"},
      {"@weekly", true, "2026-12-15T08:00:00Z", "2026-12-20T00:00:00Z"},  // Sunday
      {"@monthly", false, "2026-12-15T08:00:00Z", "2027-01-01T00:00:00Z"},
      {"@yearly", false, "2026-12-15T08:00:00Z", "2027-01-01T00:00:00Z"},
      {"@annually", true, "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"},
      {"@every 1h", false, "2026-12-15T08:07:30.5Z", "2026-12-15T09:07:30Z"},
      {"@every 1h30m", true, "2026-12-15T08:00:00Z", "2026-12-15T09:30:00Z"},
      {"@every 500ms", false, "2026-12-15T08:00:00Z", "2026-12-15T08:00:01Z"},
      {"@every 2.7s", false, "2026-12-15T08:00:00Z", "2026-12-15T08:00:02Z"},
      {"  */30  *  *  *  *  ", false, "2026-12-15T08:07:00Z", "2026-12-15T08:30:00Z"},
  };
  for (const auto& c : cases) {
    auto s = ParseSchedule(c.spec, c.with_seconds);
    // ASSERT stops at the first text that does not parse and prints its error, since the later
    // EXPECT would dereference a failed result.
    ASSERT_TRUE(s.ok()) << c.spec << ": " << s.error().text();
    EXPECT_EQ(Show((*s)->Next(At(c.from))), c.want) << c.spec << " from " << c.from;
  }
}

// Each bad text must fail with exactly the listed message; "1,,2" fails on its empty list element,
// which is reported as an int parse of an empty text.
TEST_F(ScheduleTest, InvalidTexts) {
  struct Bad {
    const char* spec;
    bool with_seconds;
    const char* want;
  };
  const Bad cases[] = {
      {"", false, "empty spec string"},
      {"   ", true, "empty spec string"},
      {"0 0 3 * * *", false, "expected exactly 5 fields, found 6: [0 0 3 * * *]"},
      {"0 3 * * *", true, "expected exactly 6 fields, found 5: [0 3 * * *]"},
      {"60 * * * *", false, "end of range (60) above maximum (59): 60"},
      {"* 24 * * *", false, "end of range (24) above maximum (23): 24"},
      {"* * 0 * *", false, "beginning of range (0) below minimum (1): 0"},
      {"* * * 13 *", false, "end of range (13) above maximum (12): 13"},
      {"* * * * 7", false, "end of range (7) above maximum (6): 7"},
      {"5-1 * * * *", false, "beginning of range (5) beyond end of range (1): 5-1"},
      {"*/0 * * * *", false, "step of range should be a positive number: */0"},
      {"x * * * *", false, "failed to parse int from x: invalid syntax"},
      {"1,,2 * * * *", false, "failed to parse int from : invalid syntax"},
      {"1-2-3 * * * *", false, "too many hyphens: 1-2-3"},
      {"1/2/3 * * * *", false, "too many slashes: 1/2/3"},
      {"* * * foo *", false, "failed to parse int from foo: invalid syntax"},
      {"@fortnightly", false, "unrecognized descriptor: @fortnightly"},
      {"@every", false, "unrecognized descriptor: @every"},
  };
  for (const auto& c : cases) {
    auto s = ParseSchedule(c.spec, c.with_seconds);
    ASSERT_FALSE(s.ok()) << c.spec;
    EXPECT_EQ(s.error().text(), c.want) << c.spec;
  }
  // Only the start of the "@every x" message is fixed here, because the rest comes from the
  // duration parser.
  auto every = ParseSchedule("@every x", false);
  ASSERT_FALSE(every.ok());
  // rfind with position 0 can only match at the start, so a result of 0 means the text begins with
  // the prefix.
  EXPECT_EQ(every.error().text().rfind("failed to parse duration @every x: ", 0), 0u) << every.error().text();
}

TEST_F(ScheduleTest, LocalZone) {
  // Midnight in a zone eight hours east of UTC is 16:00 UTC the day before.
  SetZone("<+08>-8");
  auto s = ParseSchedule("@daily", false);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(Show((*s)->Next(At("2026-12-15T08:00:00Z"))), "2026-12-15T16:00:00Z");
  // With the zone eight hours east, 08:00Z is 16:00 local on the 15th; the next 03:00:00 local is
  // on the 16th, which is 19:00Z on the 15th.
  auto h = ParseSchedule("0 0 3 * * *", true);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(Show((*h)->Next(At("2026-12-15T08:00:00Z"))), "2026-12-15T19:00:00Z");
}

}  // namespace
