// The "ClearDB" jobs and ClearTable on SQLite, with a fake clock.
#include "initialize/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "config/timer.h"
#include "utils/db_automation.h"
#include "utils/orm/connect.h"
#include "utils/orm/db.h"
#include "utils/time.h"

namespace {

using namespace std::chrono_literals;
using kvz::Time;
using kvz::orm::DB;

// Each test gets a fresh SQLite file holding sys_operation_records (with a deleted_at column) and
// other, seeded with rows of known ages, plus a capture of what the database logs.
class ClearDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test's name keep the directory apart from other runs and from the fixture's
    // other tests; TearDown removes it whole.
    dir_ = std::filesystem::temp_directory_path() / ("kvz-cleardb-" + std::to_string(getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    kvz::orm::Options o;
    o.log.level = kvz::orm::LogLevel::Silent;  // ClearTable logs its statement all the same
    // Lines are appended under mu_ because the database may log from scheduler threads while the
    // test thread reads Log().
    o.log.sink = [this](const std::string& e) {
      std::lock_guard l(mu_);
      log_ += e;
    };
    auto db = kvz::orm::OpenDsn(kvz::orm::Kind::Sqlite, (dir_ / "t.db").string(), o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    // deleted_at exists only so that a soft-deleted row can be seeded;
    // ClearTableDeletesOnlyRowsOlderThanTheInterval expects that row removed like any other old
    // row.
    ASSERT_TRUE(db_.Exec("CREATE TABLE sys_operation_records (id INTEGER PRIMARY KEY, created_at datetime, "
                         "deleted_at datetime)").ok());
    // A second table that pruning sys_operation_records must leave alone; its one row is a year
    // old, so any stray pruning would show.
    ASSERT_TRUE(db_.Exec("CREATE TABLE other (id INTEGER PRIMARY KEY, created_at datetime)").ok());
    Time now = Time::Now();
    // id 1: 31 days old; 2: 29 days; 3: now; 4: 40 days and soft-deleted.
    Insert("sys_operation_records", 1, now.Add(-31 * 24h));
    Insert("sys_operation_records", 2, now.Add(-29 * 24h));
    Insert("sys_operation_records", 3, now);
    // Row 4 is inserted by hand because Insert writes only id and created_at.
    ASSERT_TRUE(db_.Exec("INSERT INTO sys_operation_records (id, created_at, deleted_at) VALUES (?, ?, ?)",
                         {4, now.Add(-40 * 24h), now}).ok());
    Insert("other", 1, now.Add(-365 * 24h));
  }
  void TearDown() override {
    // db_ stays empty if SetUp stopped before the open succeeded, so it is closed only when set,
    // and always before its directory is removed.
    if (db_) db_.Close();
    std::filesystem::remove_all(dir_);
  }
  // The table name is pasted into the statement while id and time are bound; only the fixed table
  // names are passed.
  void Insert(const std::string& table, int id, Time t) {
    ASSERT_TRUE(db_.Exec("INSERT INTO " + table + " (id, created_at) VALUES (?, ?)", {id, t}).ok());
  }
  // Comma-joined ids in ascending order, with NULL shown as "null", so tests compare texts such as
  // "2,3".
  std::string Ids(const std::string& table) {
    auto rows = db_.Raw("SELECT id FROM " + table + " ORDER BY id");
    EXPECT_TRUE(rows.ok());
    std::string out;
    for (const auto& r : *rows) out += (out.empty() ? "" : ",") + r.values[0].value_or("null");
    return out;
  }
  std::string Log() {
    std::lock_guard l(mu_);
    return log_;
  }

  std::filesystem::path dir_;
  DB db_;
  std::mutex mu_;
  std::string log_;
};

// An empty text for success, so EXPECT_EQ can check a refusal's exact message in one line.
std::string Text(const kvz::Status& s) { return s.ok() ? "" : s.error().text(); }

// 720h is 30 days: row 1 (31 days) and row 4 (40 days, though soft-deleted) are older and go, rows
// 2 (29 days) and 3 (now) stay, and other is untouched.
TEST_F(ClearDBTest, ClearTableDeletesOnlyRowsOlderThanTheInterval) {
  ASSERT_TRUE(kvz::utils::ClearTable(db_, "sys_operation_records", "created_at", "720h").ok());
  EXPECT_EQ(Ids("sys_operation_records"), "2,3");  // soft-deleted old rows go too
  EXPECT_EQ(Ids("other"), "1");
  std::string log = Log();
  // The logged statement quotes table and column and wraps both sides of the comparison in
  // kvz_instant rather than comparing raw column text.
  EXPECT_NE(log.find("DELETE FROM \"sys_operation_records\" WHERE kvz_instant(\"created_at\") < kvz_instant("),
            std::string::npos)
      << log;
}

std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// One database to run ClearTable against: an empty dsn for SQLite means a temporary file, and
// time_type is the column type created for created_at.
struct Backend {
  std::string name;
  kvz::orm::Kind kind;
  std::string dsn;
  const char* time_type;
};
// Lets gtest print a parameter by its name.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Rows written under several offsets (a change of zone or of daylight
// saving leaves a table so): a one-hour job removes the three-hour-old
// rows, whatever offset each carries, and keeps the ten-minute-old ones.
class ClearTableOffsets : public ::testing::TestWithParam<Backend> {};

TEST_P(ClearTableOffsets, ComparesInstantsNotTexts) {
  const Backend& b = GetParam();
  std::filesystem::path dir;
  std::string dsn = b.dsn;
  // SQLite needs no server, only a file in a per-process directory; a server backend without a DSN
  // skips, or fails when KVZ_REQUIRE_SERVERS is 1.
  if (b.kind == kvz::orm::Kind::Sqlite) {
    dir = std::filesystem::temp_directory_path() / ("kvz-cleardb-offsets-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    dsn = (dir / "t.db").string();
  } else if (dsn.empty()) {
    if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << b.name << " test server required but not configured";
    GTEST_SKIP() << b.name << " test server not configured (scripts/test-servers.sh start)";
  }
  kvz::orm::Options o;
  o.log.level = kvz::orm::LogLevel::Silent;
  o.log.sink = [](const std::string&) {};
  auto opened = kvz::orm::OpenDsn(b.kind, dsn, o);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  DB db = *opened;
  // Tests of other runs may share the server: a table of this run's own.
  const std::string table = "cleardb_offsets_" + std::to_string(getpid());
  // Quoted by the backend's own dialect, since the name is built into every statement text.
  const std::string q = db.dialect().Quote(table);
  (void)db.Exec("DROP TABLE IF EXISTS " + q);
  ASSERT_TRUE(db.Exec("CREATE TABLE " + q + " (id INTEGER PRIMARY KEY, created_at " + b.time_type + ")").ok());

  const Time now = Time::Now();
  // A one-hour interval puts the cut-off at now minus 1h: fresh rows (10 minutes old) must stay
  // and old rows (3 hours old) must go.
  const Time fresh = now.Add(-10min), old = now.Add(-3h);
  // As wall-clock text, old.In(14 * 3600) reads now plus 11 hours, later than the cut-off, and
  // fresh.In(-12 * 3600) reads about 12 hours ago, earlier than it; only a comparison of instants
  // removes row 5 and keeps row 2.
  struct Row {
    int id;
    Time at;
  } rows[] = {
      {1, fresh.In(14 * 3600)}, {2, fresh.In(-12 * 3600)}, {3, fresh.In(5 * 3600 + 1800)}, {4, fresh.UTC()},
      {5, old.In(14 * 3600)},   {6, old.In(-11 * 3600)},   {7, old.In(-(3 * 3600 + 1800))}, {8, old.UTC()},
  };
  for (const auto& r : rows)
    ASSERT_TRUE(db.Exec("INSERT INTO " + q + " (id, created_at) VALUES (?, ?)", {r.id, r.at}).ok()) << r.id;
  if (b.kind == kvz::orm::Kind::Sqlite) {
    // Rows of other writers: Unix seconds, a text with "T" and "Z", and
    // texts that are no time (never removed).
    ASSERT_TRUE(db.Exec("INSERT INTO " + q + " (id, created_at) VALUES (9, ?), (10, ?), (11, ?), (12, NULL)",
                        {old.Unix(), old.UTC().RFC3339(), std::string("yesterday")})
                    .ok());
  }
  ASSERT_TRUE(kvz::utils::ClearTable(db, table, "created_at", "1h").ok());
  auto left = db.Raw("SELECT id FROM " + q + " ORDER BY id");
  ASSERT_TRUE(left.ok()) << left.error().text();
  std::string ids;
  for (const auto& r : *left) ids += (ids.empty() ? "" : ",") + r.values[0].value_or("null");
  // SQLite keeps the fresh rows 1 to 4 plus 11 ("yesterday") and 12 (NULL); rows 9 and 10, three
  // hours old in other forms, go with 5 to 8. The servers hold only rows 1 to 8.
  EXPECT_EQ(ids, b.kind == kvz::orm::Kind::Sqlite ? "1,2,3,4,11,12" : "1,2,3,4");
  (void)db.Exec("DROP TABLE " + q);
  db.Close();
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// One run per backend, named sqlite, mysql or postgres; the DSNs are read from the environment
// when the suite is instantiated.
INSTANTIATE_TEST_SUITE_P(Backends, ClearTableOffsets,
                         ::testing::Values(Backend{"sqlite", kvz::orm::Kind::Sqlite, "", "datetime"},
                                           Backend{"mysql", kvz::orm::Kind::Mysql, Env("KVZ_TEST_MYSQL_DSN"),
                                                   "datetime(3)"},
                                           Backend{"postgres", kvz::orm::Kind::Postgres, Env("KVZ_TEST_PG_DSN"),
                                                   "timestamptz"}),
                         [](const auto& info) { return info.param.name; });

// Every refusal comes back as an error and leaves both tables as SetUp filled them, as the last
// two checks show.
TEST_F(ClearDBTest, ClearTableRefusals) {
  EXPECT_EQ(Text(kvz::utils::ClearTable(DB(), "sys_operation_records", "created_at", "1h")), "db Cannot be empty");
  EXPECT_EQ(Text(kvz::utils::ClearTable(db_, "sys_operation_records", "created_at", "-1h")), "parse duration < 0");
  // 30d is refused with the duration parser's own text, which starts with "time: ": days are not a
  // unit it accepts, which is why 720h is used for 30 days.
  auto days = kvz::utils::ClearTable(db_, "sys_operation_records", "created_at", "30d");
  ASSERT_FALSE(days.ok());
  EXPECT_EQ(Text(days).rfind("time: ", 0), 0u) << Text(days);
  // Table and column must exist; hostile texts never reach the statement.
  EXPECT_EQ(Text(kvz::utils::ClearTable(db_, "nope", "created_at", "1h")), "table nope does not exist");
  // The whole text is looked up as a table name, so the semicolon and DROP never run and other
  // keeps its row.
  EXPECT_EQ(Text(kvz::utils::ClearTable(db_, "other; DROP TABLE other", "created_at", "1h")),
            "table other; DROP TABLE other does not exist");
  EXPECT_EQ(Text(kvz::utils::ClearTable(db_, "other", "created_at < 0 OR 1=1 --", "1h")),
            "column created_at < 0 OR 1=1 -- does not exist in table other");
  EXPECT_EQ(Ids("other"), "1");
  EXPECT_EQ(Ids("sys_operation_records"), "1,2,3,4");
}

// Collects printed lines under a mutex, because the filing tasks and the jobs print from their own
// threads.
struct Lines {
  std::mutex mu;
  std::vector<std::string> lines;
  void operator()(const std::string& l) {
    std::lock_guard g(mu);
    lines.push_back(l);
  }
  std::vector<std::string> Get() {
    std::lock_guard g(mu);
    return lines;
  }
};

// A timer section with Start on; a test that needs it off clears Start itself.
kvz::config::Timer Cfg(std::string spec, bool with_seconds, std::vector<kvz::config::Detail> details) {
  kvz::config::Timer t;
  t.Start = true;
  t.Spec = std::move(spec);
  t.WithSeconds = with_seconds;
  t.Detail = std::move(details);
  return t;
}

TEST_F(ClearDBTest, OneSchedulerHoldsOneEntryPerTable) {
  auto registry = kvz::timer::NewTimerTask();
  auto lines = std::make_shared<Lines>();
  auto print = [lines](const std::string& l) { (*lines)(l); };

  // With Start off nothing is filed, not even an empty "ClearDB" cron.
  auto off = Cfg("@daily", false, {{"other", "created_at", "1h"}});
  off.Start = false;
  kvz::initialize::FileClearDBJobs(off, *registry, [] { return DB(); }, {}, print);
  EXPECT_EQ(registry->FindCron("ClearDB"), nullptr);

  // @daily never fires during the test, so the empty DB source is never called; the parallel tasks
  // still end up in one cron with one entry per detail.
  kvz::initialize::FileClearDBJobs(
      Cfg("@daily", false, {{"sys_operation_records", "created_at", "720h"}, {"other", "created_at", "1h"}}),
      *registry, [] { return DB(); }, {}, print);
  auto cron = registry->FindCron("ClearDB");
  ASSERT_NE(cron, nullptr);
  EXPECT_EQ(cron->Entries().size(), 2u);
  EXPECT_TRUE(cron->Running());
  EXPECT_TRUE(lines->Get().empty());
  registry->Close();
}

TEST_F(ClearDBTest, SixFieldSpecNeedsTheSecondsOption) {
  auto lines = std::make_shared<Lines>();
  auto print = [lines](const std::string& l) { (*lines)(l); };
  std::vector<kvz::config::Detail> two = {{"sys_operation_records", "created_at", "720h"}, {"other", "created_at", "1h"}};

  auto with = kvz::timer::NewTimerTask();
  kvz::initialize::FileClearDBJobs(Cfg("0 0 3 * * *", true, two), *with, [] { return DB(); }, {}, print);
  EXPECT_EQ(with->FindCron("ClearDB")->Entries().size(), 2u);
  EXPECT_TRUE(lines->Get().empty());
  with->Close();

  auto without = kvz::timer::NewTimerTask();
  kvz::initialize::FileClearDBJobs(Cfg("0 0 3 * * *", false, two), *without, [] { return DB(); }, {}, print);
  // Without WithSeconds each detail's filing fails on its own: two identical parser lines and no
  // entries, though the "ClearDB" cron is still found.
  EXPECT_EQ(without->FindCron("ClearDB")->Entries().size(), 0u);
  auto got = lines->Get();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& l : got) EXPECT_EQ(l, "add timer error: expected exactly 5 fields, found 6: [0 0 3 * * *]");
  without->Close();
}

// Jobs take the database from the source at each firing, so a connection made after filing is
// still the one pruned.
TEST_F(ClearDBTest, JobsPruneTheDatabaseAsItIsWhenTheyFire) {
  setenv("TZ", "UTC0", 1);
  tzset();
  // A fake clock starting at the real now; given to the scheduler through WithClock, it makes jobs
  // fire only when the test advances it.
  auto clock = std::make_shared<kvz::timer::FakeClock>(std::chrono::system_clock::now());
  auto registry = kvz::timer::NewTimerTask();
  auto lines = std::make_shared<Lines>();
  auto print = [lines](const std::string& l) { (*lines)(l); };
  std::mutex db_mu;
  // Guarded by db_mu because the jobs call source from scheduler threads while the test assigns
  // it.
  DB current;  // absent until "connected"
  auto source = [&] {
    std::lock_guard g(db_mu);
    return current;
  };
  kvz::initialize::FileClearDBJobs(
      Cfg("@every 1m", false, {{"sys_operation_records", "created_at", "720h"}, {"other", "created_at", "30d"}}),
      *registry, source, {kvz::timer::WithClock(clock)}, print);
  auto cron = registry->FindCron("ClearDB");
  ASSERT_NE(cron, nullptr);
  // True once every entry has a next firing time; advancing the clock before that could leave a
  // job unfired.
  auto placed = [&] {
    for (const auto& e : cron->Entries())
      if (e.next == kvz::timer::TimePoint{}) return false;
    return true;
  };
  auto wait_lines = [&](size_t n) {
    for (int i = 0; i < 2000 && lines->Get().size() < n; ++i) std::this_thread::sleep_for(1ms);
    return lines->Get();
  };
  for (int i = 0; i < 2000 && !placed(); ++i) std::this_thread::sleep_for(1ms);

  // First minute: both jobs fire with the source still empty, and each prints the empty-database
  // refusal.
  clock->Advance(1min);
  auto first = wait_lines(2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], "timer error: db Cannot be empty");
  EXPECT_EQ(first[1], "timer error: db Cannot be empty");

  {
    std::lock_guard g(db_mu);
    current = db_;
  }
  // Second minute: the sys_operation_records job now deletes rows 1 and 4 without printing, while
  // the other job fails on 30d and prints the third line.
  clock->Advance(1min);
  auto second = wait_lines(3);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[2].rfind("timer error: time: ", 0), 0u) << second[2];  // 30d is no standard duration
  // The deletion may finish after the line is printed, so the ids are polled.
  for (int i = 0; i < 2000 && Ids("sys_operation_records") != "2,3"; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Ids("sys_operation_records"), "2,3");
  EXPECT_EQ(Ids("other"), "1");
  registry->Close();
}

}  // namespace
