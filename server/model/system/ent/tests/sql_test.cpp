// The SQL layer alone: statement rendering and the time text round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "model/system/ent/sql/builder.h"
#include "model/system/ent/sql/graph.h"
#include "model/system/ent/sql/sqlite.h"

namespace kvz::ent::sql {
namespace {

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
  EXPECT_EQ(Quote("a`b"), "`a``b`");
}

TEST(Selector, LikePatternsEscapeWildcards) {
  P p = Contains("`c`", "50%_x");
  EXPECT_EQ(p.sql, "`c` LIKE ? ESCAPE '\\'");
  EXPECT_EQ(p.args[0].v.str(), "%50\\%\\_x%");
}

TEST(DSN, ForeignKeyAndTimeout) {
  EXPECT_TRUE(ParseSqliteDSN("file:/x/y.db?_fk=1").foreign_keys);
  EXPECT_FALSE(ParseSqliteDSN("file:/x/y.db").foreign_keys);
  EXPECT_FALSE(ParseSqliteDSN("file:/x/y.db?_fk=0&mode=rwc").foreign_keys);
  EXPECT_EQ(ParseSqliteDSN("file:a.db?_busy_timeout=250&_fk=true").busy_timeout_ms, 250);
}

TEST(Rows, TimesTextForm) {
  auto path = std::filesystem::temp_directory_path() / ("ent_sql_" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(path);
  auto drv = NewSqliteDriver("file:" + path.string());
  ASSERT_TRUE(drv->Exec({}, "CREATE TABLE t (at datetime, n integer)", {}, nullptr).ok());
  auto t = kvz::Time::FromUnix(1700000000, 120000000, 3600);
  ASSERT_TRUE(drv->Exec({}, "INSERT INTO t VALUES (?, ?)", {Arg(Value::Time(t)), Arg()}, nullptr).ok());
  ASSERT_TRUE(drv->Exec({}, "INSERT INTO t VALUES ('2024-03-05 09:07:02', 1)", {}, nullptr).ok());
  std::vector<std::string> texts;
  std::vector<kvz::Time> times;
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
  Status st = drv->Query({}, "SELECT 'abc'", {}, [&](const Row& r) { return r.Scan(0, bad); });
  EXPECT_FALSE(st.ok());
  (void)drv->Close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kvz::ent::sql
