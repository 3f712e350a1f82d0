// The SQL layer alone: statement rendering and the time text round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "model/system/ent/sql/builder.h"
#include "model/system/ent/sql/graph.h"
#include "model/system/ent/sql/sqlite.h"

namespace kvz::ent::sql {
namespace {

// Two Where calls are joined with AND, the Or group is wrapped in parentheses, and each column is
// qualified by its table and backquoted. Three args are bound: one for "/a" and two for the IN
// list.
TEST(Selector, RendersQualifiedColumnsAndClauses) {
  Selector s("sys_apis");
  s.Select({s.C("id"), s.C("path")}).Distinct();
  s.Where(EQ(s.C("path"), Arg(Value::String("/a"))));
  s.Where(Or({IsNull(s.C("method")), In(s.C("method"), {Arg(Value::String("GET")), Arg(Value::String("POST"))})}));
  s.OrderBy(Desc(s.C("id"))).Limit(2);
  auto [q, args] = s.Query();
  EXPECT_EQ(q,
            "SELECT DISTINCT `sys_apis`.`id`, `sys_apis`.`path` FROM `sys_apis` WHERE `sys_apis`.`path` = ? AND "
            "(`sys_apis`.`method` IS NULL OR `sys_apis`.`method` IN (?, ?)) ORDER BY `sys_apis`.`id` DESC LIMIT 2");
  EXPECT_EQ(args.size(), 3u);
  // An embedded backquote is doubled inside the quotes.
  EXPECT_EQ(Quote("a`b"), "`a``b`");
}

TEST(Selector, LikePatternsEscapeWildcards) {
  // The LIKE pattern is bound as an argument, with % and _ escaped by a backslash and the whole
  // wrapped in %. With ESCAPE '\', the text 50%_x matches literally.
  P p = Contains("`c`", "50%_x");
  EXPECT_EQ(p.sql, "`c` LIKE ? ESCAPE '\\'");
  EXPECT_EQ(p.args[0].v.str(), "%50\\%\\_x%");
}

// The instant form that time conditions and orderings compare: one UTC text
// per instant, whatever offset and layout the row was written in, and byte
// order that is the order of instants.
TEST(Instant, OneTextPerInstantInByteOrder) {
  // Each input must normalise to its out text. A null out means InstantText must return no value.
  struct Case {
    const char* in;
    const char* out;  // nullptr: no time
  } cases[] = {
      {"2024-03-01 10:00:00+01:00", "2024-03-01 09:00:00+00:00"},
      {"2024-03-01T09:00:00Z", "2024-03-01 09:00:00+00:00"},
      {"2024-03-01 09:00:00", "2024-03-01 09:00:00+00:00"},
      {"2024-03-01 04:30:00.500-04:30", "2024-03-01 09:00:00.5+00:00"},
      {"2024-03-01 00:30:00+01:00", "2024-02-29 23:30:00+00:00"},
      {"0000-01-01 00:30:00+01:00", "0000-01-01 00:00:00+00:00"},  // held at the first instant
      {"9999-12-31 23:30:00-01:00", "9999-12-31 23:59:59.999999999+00:00"},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Trailing fraction zeros are dropped (.500 becomes .5). The +01:00 case at 00:30 crosses back
    // to 29 February. Instants before year 0000 or after year 9999 are clamped to the first or
    // last representable nanosecond.
    auto got = InstantText(std::string_view(c.in));
    if (!c.out) {
      EXPECT_FALSE(got) << c.in;
      continue;
    }
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
  // Ascending instants, fractions of one second included.
  const char* ascending[] = {"2024-03-01 09:00:00+00:00", "2024-03-01 10:00:00.05+01:00", "2024-03-01 09:00:00.5Z",
                             "2024-03-01 09:00:00.51", "2024-03-01 09:00:01+00:00", "2024-03-01 08:00:02-01:00"};
  // Each adjacent pair must compare in byte order. This works because '+' sorts below '.' and
  // every digit, so 09:00:00+00:00 comes before 09:00:00.05+00:00, and 09:00:00.5+00:00 comes
  // before 09:00:00.51+00:00. The 10:00:00.05+01:00 case is 09:00:00.05Z, and 08:00:02-01:00 is
  // 09:00:02Z.
  for (size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(*InstantText(std::string_view(ascending[i - 1])), *InstantText(std::string_view(ascending[i])))
        << ascending[i - 1] << " / " << ascending[i];
  // Conditions on times compare instants on both sides; others stay plain.
  EXPECT_EQ(GT("`t`.`at`", Arg(Value::Time(kvz::Time()))).sql, "kvz_instant(`t`.`at`) > kvz_instant(?)");
  EXPECT_EQ(In("`t`.`at`", {Arg(Value::Time(kvz::Time())), Arg(Value::Time(kvz::Time()))}).sql,
            "kvz_instant(`t`.`at`) IN (kvz_instant(?), kvz_instant(?))");
  EXPECT_EQ(GT("`t`.`n`", Arg(Value::Int(1))).sql, "`t`.`n` > ?");
}

TEST(DSN, ForeignKeyAndTimeout) {
  // _fk=1 and _fk=true turn foreign keys on, while an absent _fk or _fk=0 leaves them off.
  // _busy_timeout is read in milliseconds, and other parameters such as mode do not affect these
  // fields.
  EXPECT_TRUE(ParseSqliteDSN("file:/x/y.db?_fk=1").foreign_keys);
  EXPECT_FALSE(ParseSqliteDSN("file:/x/y.db").foreign_keys);
  EXPECT_FALSE(ParseSqliteDSN("file:/x/y.db?_fk=0&mode=rwc").foreign_keys);
  EXPECT_EQ(ParseSqliteDSN("file:a.db?_busy_timeout=250&_fk=true").busy_timeout_ms, 250);
}

TEST(Rows, TimesTextForm) {
  // The pid in the name keeps parallel runs apart, and any leftover file is removed first.
  auto path = std::filesystem::temp_directory_path() / ("ent_sql_" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(path);
  auto drv = NewSqliteDriver("file:" + path.string());
  ASSERT_TRUE(drv->Exec({}, "CREATE TABLE t (at datetime, n integer)", {}, nullptr).ok());
  // 1700000000 seconds is 2023-11-14 22:13:20 UTC. Shown at +01:00 with 120 ms, it is the
  // 23:13:20.12+01:00 expected below.
  auto t = kvz::Time::FromUnix(1700000000, 120000000, 3600);
  ASSERT_TRUE(drv->Exec({}, "INSERT INTO t VALUES (?, ?)", {Arg(Value::Time(t)), Arg()}, nullptr).ok());
  // A literal with no offset reads back as UTC, as the RFC3339 check below shows.
  ASSERT_TRUE(drv->Exec({}, "INSERT INTO t VALUES ('2024-03-05 09:07:02', 1)", {}, nullptr).ok());
  std::vector<std::string> texts;
  std::vector<kvz::Time> times;
  // The same column is selected twice so one row can be scanned both as text and as a time.
  ASSERT_TRUE(drv->Query({}, "SELECT at, at FROM t", {}, [&](const Row& r) {
                    Holder a(HolderKind::NullString), b(HolderKind::NullTime);
                    if (auto st = r.Scan(0, a); !st.ok()) return st;
                    if (auto st = r.Scan(1, b); !st.ok()) return st;
                    texts.push_back(a.s);
                    times.push_back(b.t);
                    return Ok();
                  }).ok());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "2023-11-14 23:13:20.12+01:00");
  EXPECT_EQ(times[0], t);
  EXPECT_EQ(times[1].RFC3339(), "2024-03-05T09:07:02Z");
  Holder bad(HolderKind::NullInt64);
  // Scanning 'abc' into an int64 holder fails, and Query passes that callback error back.
  Status st = drv->Query({}, "SELECT 'abc'", {}, [&](const Row& r) { return r.Scan(0, bad); });
  EXPECT_FALSE(st.ok());
  (void)drv->Close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kvz::ent::sql
