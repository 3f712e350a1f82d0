// The data-access layer on SQLite, and on MariaDB and PostgreSQL when the
// test servers run (scripts/test-servers.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "global/model.h"
#include "utils/orm/connect.h"
#include "utils/orm/db.h"

namespace ormtest {
// A record with the embedded model, a Password column, a defaulted Count, an optional time and a
// text-typed Note; most tests below migrate and use it.
struct Widget {
  // Embedded, so its fields become this table's id, created_at, updated_at and deleted_at columns,
  // as the migration test checks.
  kvz::global::KVZ_MODEL Model;
  std::string Name;
  std::string Password;
  int64_t Count = 0;
  bool Flag = false;
  double Ratio = 0;
  std::optional<kvz::Time> SeenAt;
  std::string Note;
};
// Its unique Label lets the transaction and insert-ignore tests cause a key conflict.
struct Part {
  uint64_t ID = 0;
  std::string Label;
};
struct Gadget {
  std::string Code;
  std::string Title;
  std::vector<Part> Parts;
  // The fixed name carries no per-test prefix, so TearDown drops it by this exact name.
  static constexpr std::string_view TableName() { return "gadgets_fixed"; }
};
}  // namespace ormtest

// Name gets a 64-character bound, an index and a non-ASCII comment. Count gets a default of 7 and
// a comment containing a quote, which must survive literal quoting in the DDL.
KVZ_RECORD(ormtest::Widget,
  KVZ_FIELD(ormtest::Widget, Model).embedded(),
  KVZ_FIELD(ormtest::Widget, Name).sql("size:64;index;comment:名称"),
  KVZ_FIELD(ormtest::Widget, Password),
  KVZ_FIELD(ormtest::Widget, Count).sql("default:7;comment:count's default"),
  KVZ_FIELD(ormtest::Widget, Flag),
  KVZ_FIELD(ormtest::Widget, Ratio),
  KVZ_FIELD(ormtest::Widget, SeenAt),
  KVZ_FIELD(ormtest::Widget, Note).sql("type:text"));
KVZ_RECORD(ormtest::Part,
  KVZ_FIELD(ormtest::Part, ID),
  KVZ_FIELD(ormtest::Part, Label).sql("uniqueIndex"));
// Code is a string primary key of size 32. Parts has no column of its own, only the link table
// gadget_parts with the columns gadget_code and part_id.
KVZ_RECORD(ormtest::Gadget,
  KVZ_FIELD(ormtest::Gadget, Code).sql("primaryKey;size:32"),
  KVZ_FIELD(ormtest::Gadget, Title),
  KVZ_FIELD(ormtest::Gadget, Parts).nocolumn().sql("many2many:gadget_parts"));

namespace kvz::orm {
namespace {

using ormtest::Gadget;
using ormtest::Part;
using ormtest::Widget;

// An unset variable reads as empty, which Backends and SetUp take to mean not configured.
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

struct Backend {
  std::string name;
  Kind kind;
  std::string dsn;
};

// Test names show the backend, not the bytes of the parameter.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// SQLite always runs. MySQL and PostgreSQL take their DSN from the environment, and SetUp skips
// them when it is empty.
std::vector<Backend> Backends() {
  std::vector<Backend> out;
  out.push_back({"sqlite", Kind::Sqlite, ""});
  out.push_back({"mysql", Kind::Mysql, Env("KVZ_TEST_MYSQL_DSN")});
  out.push_back({"postgres", Kind::Postgres, Env("KVZ_TEST_PG_DSN")});
  return out;
}

// Each test gets a fresh DB: its own table prefix, a temporary file for SQLite or a new database
// on a server, plus a log and a statement list collected from the DB's hooks.
class OrmTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const Backend& b = GetParam();
    Options o;
    // Static and atomic, so every test in the process gets its own number; together with the
    // process id this makes the prefix, e.g. t4211_3_, distinct across parallel runs.
    static std::atomic<int> seq{0};
    // Tests run side by side on one server: each keeps to its own tables.
    o.table_prefix = "t" + std::to_string(getpid()) + "_" + std::to_string(seq++) + "_";
    // MySQL gets a default of 191, so a text column without a size becomes a bounded varchar.
    o.default_string_size = b.kind == Kind::Mysql ? 191 : 0;
    // Both hooks write under mu_, and Log and TakeStatements read under the same mutex.
    o.log.sink = [this](const std::string& e) {
      std::lock_guard<std::mutex> lk(mu_);
      log_ += e;
    };
    o.on_statement = [this](const std::string& sql, size_t bound) {
      std::lock_guard<std::mutex> lk(mu_);
      statements_.push_back({sql, bound});
    };
    std::string dsn = b.dsn;
    if (b.kind == Kind::Sqlite) {
      // The directory name carries the prefix, so two tests never share a database file; TearDown
      // removes the directory.
      dir_ = std::filesystem::temp_directory_path() / ("kvz-orm-" + std::to_string(getpid()) + "-" + o.table_prefix);
      std::filesystem::create_directories(dir_);
      dsn = (dir_ / "t.db").string();
    } else if (dsn.empty()) {
      // With KVZ_REQUIRE_SERVERS=1, a missing server fails the test instead of skipping it.
      if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << b.name << " test server required but not configured";
      GTEST_SKIP() << b.name << " test server not configured (scripts/test-servers.sh start)";
    }
    if (b.kind != Kind::Sqlite) {
      // A database of its own: some tables keep fixed names.
      Options quiet;
      // The admin connection logs nothing, so its CREATE and DROP DATABASE never show in the
      // test's log.
      quiet.log.level = LogLevel::Silent;
      auto admin = OpenDsn(b.kind, dsn, quiet);
      ASSERT_TRUE(admin.ok()) << admin.error().text();
      admin_ = *admin;
      std::string base = Env(b.kind == Kind::Mysql ? "KVZ_TEST_MYSQL_DB" : "KVZ_TEST_PG_DB");
      own_db_ = "kvzorm_" + o.table_prefix;
      // Drops the prefix's trailing underscore, so the prefix t123_4_ gives the database
      // kvzorm_t123_4.
      own_db_.pop_back();
      (void)admin_.Exec("DROP DATABASE IF EXISTS " + admin_.dialect().Quote(own_db_));
      // Any leftover database of that name is dropped first, and a failure of that drop is
      // ignored.
      ASSERT_TRUE(admin_.Exec("CREATE DATABASE " + admin_.dialect().Quote(own_db_)).ok());
      // Swaps the base database name in the DSN for the new one: the /name? path on MySQL and the
      // dbname='name' pair on PostgreSQL. The assertion fails if the DSN is not written in that
      // form.
      std::string from = b.kind == Kind::Mysql ? "/" + base + "?" : "dbname='" + base + "'";
      std::string to = b.kind == Kind::Mysql ? "/" + own_db_ + "?" : "dbname='" + own_db_ + "'";
      auto at = dsn.find(from);
      ASSERT_NE(at, std::string::npos) << dsn;
      dsn.replace(at, from.size(), to);
    }
    o.max_idle_conns = 4;
    auto db = OpenDsn(b.kind, dsn, o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    // Every MySQL table gets ENGINE=InnoDB, a transactional engine, which the rollback tests
    // depend on.
    if (b.kind == Kind::Mysql) db_.SetTableOptions("ENGINE=InnoDB");
  }
  void TearDown() override {
    if (db_) {
      // Drop results are ignored because not every test creates every table.
      for (const char* t : {"widgets", "parts", "gadget_parts"}) (void)db_.DropTable(db_.options().table_prefix + t);
      (void)db_.DropTable("gadgets_fixed");
      db_.Close();
    }
    // The test's own database is dropped through the admin connection after db_ has been closed.
    if (admin_ && !own_db_.empty()) (void)admin_.Exec("DROP DATABASE IF EXISTS " + admin_.dialect().Quote(own_db_));
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string Log() {
    std::lock_guard<std::mutex> lk(mu_);
    return log_;
  }
  struct Statement {
    std::string sql;
    size_t bound;
  };
  // The statements run since the last call.
  std::vector<Statement> TakeStatements() {
    std::lock_guard<std::mutex> lk(mu_);
    // std::exchange returns the list and leaves it empty, so the next call sees only later
    // statements.
    return std::exchange(statements_, {});
  }
  std::vector<Statement> statements_;
  DB db_, admin_;
  std::string own_db_;
  std::filesystem::path dir_;
  std::mutex mu_;
  std::string log_;
};

TEST_P(OrmTest, MigrationCreatesTablesColumnsIndexesAndIsIdempotent) {
  // AutoMigrate runs three times: once to create, once to restore a dropped column and index, and
  // once more to show that a complete table gets no DDL.
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  std::string t = db_.TableName<Widget>();
  EXPECT_EQ(t, db_.options().table_prefix + "widgets");
  auto cols = db_.Columns(t);
  ASSERT_TRUE(cols.ok());
  std::set<std::string> have(cols->begin(), cols->end());
  for (const char* c : {"id", "created_at", "updated_at", "deleted_at", "name", "password", "count", "flag", "ratio",
                        "seen_at", "note"})
    EXPECT_TRUE(have.count(c)) << c;
  // Index names follow idx_<table>_<column>; deleted_at is indexed although Widget tags only Name.
  EXPECT_TRUE(*db_.HasIndex(t, "idx_" + t + "_deleted_at"));
  EXPECT_TRUE(*db_.HasIndex(t, "idx_" + t + "_name"));

  // A column dropped from the table comes back; the rest stays untouched.
  Widget w;
  w.Name = "kept";
  ASSERT_TRUE(db_.Create(w).ok());
  if (GetParam().kind != Kind::Sqlite) {
    ASSERT_TRUE(db_.Exec("ALTER TABLE " + db_.dialect().Quote(t) + " DROP COLUMN " + db_.dialect().Quote("ratio")).ok());
  } else {
    ASSERT_TRUE(db_.Exec("ALTER TABLE \"" + t + "\" DROP COLUMN ratio").ok());
  }
  // MySQL's DROP INDEX needs the table named after ON; the other kinds take the index name alone.
  ASSERT_TRUE(db_.Exec("DROP INDEX " + db_.dialect().Quote("idx_" + t + "_name") +
                       (GetParam().kind == Kind::Mysql ? " ON " + db_.dialect().Quote(t) : ""))
                  .ok());
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  EXPECT_TRUE(*db_.HasIndex(t, "idx_" + t + "_name"));
  Widget back;
  // The row written before the repair is still found, with its old id.
  ASSERT_TRUE(db_.Model<Widget>().Where("name = ?", "kept").First(back).ok());
  EXPECT_EQ(back.Model.ID, w.Model.ID);

  // The second run issues no DDL.
  std::string before = Log();
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  // Only the log written during the third run is searched.
  std::string second = Log().substr(before.size());
  EXPECT_EQ(second.find("CREATE"), std::string::npos) << second;
  EXPECT_EQ(second.find("ALTER"), std::string::npos) << second;
}

TEST_P(OrmTest, CreateFillsKeyTimesAndDefaultsAndReadsBack) {
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  Widget w;
  // Quotes, a semicolon and a comment marker in the value must come back byte for byte, which
  // shows the value went in as a bound value and not as SQL text.
  w.Name = "a'b\"c; DROP TABLE x --";
  w.Flag = true;
  w.Ratio = 2.5;
  // 123000000 ns with a zone offset of 3600 s: the UnixNano check below shows that milliseconds
  // survive and that the zone does not shift the instant.
  w.SeenAt = Time::FromUnix(1700000000, 123000000, 3600);
  ASSERT_TRUE(db_.Create(w).ok());
  EXPECT_GT(w.Model.ID, 0u);
  EXPECT_FALSE(w.Model.CreatedAt.IsZero());
  // Count was 0 in memory, so Create must have filled the column default of 7 back into the
  // struct.
  EXPECT_EQ(w.Count, 7);
  Widget w2;
  w2.Name = "second";
  ASSERT_TRUE(db_.Create(w2).ok());
  // A fresh table hands out consecutive keys.
  EXPECT_EQ(w2.Model.ID, w.Model.ID + 1);

  Widget r;
  ASSERT_TRUE(db_.Model<Widget>().Where("id = ?", w.Model.ID).First(r).ok());
  EXPECT_EQ(r.Name, w.Name);
  EXPECT_TRUE(r.Flag);
  EXPECT_DOUBLE_EQ(r.Ratio, 2.5);
  EXPECT_EQ(r.Count, 7);
  ASSERT_TRUE(r.SeenAt.has_value());
  EXPECT_EQ(r.SeenAt->UnixNano(), w.SeenAt->UnixNano());
  // Creation times are compared in whole seconds only.
  EXPECT_EQ(r.Model.CreatedAt.Unix(), w.Model.CreatedAt.Unix());
  EXPECT_FALSE(r.Model.DeletedAt.has_value());

  auto miss = db_.Model<Widget>().Where("name = ?", "nobody").First(r);
  ASSERT_FALSE(miss.ok());
  // A miss in First is an error that IsNotFound recognises, not an empty success.
  EXPECT_TRUE(IsNotFound(miss.error()));
}

TEST_P(OrmTest, SoftDeleteHidesRowsAndUnscopedSeesThem) {
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  for (const char* n : {"a", "b", "c"}) {
    Widget w;
    w.Name = n;
    ASSERT_TRUE(db_.Create(w).ok());
  }
  // This Delete sets deleted_at instead of removing the row, and it reports the one row changed.
  auto n = db_.Model<Widget>().Where("name = ?", "b").Delete();
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(*db_.Model<Widget>().Count(), 2);
  std::vector<Widget> live;
  ASSERT_TRUE(db_.Model<Widget>().Order("name").Find(live).ok());
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[1].Name, "c");
  Widget gone;
  EXPECT_FALSE(db_.Model<Widget>().Where("name = ?", "b").First(gone).ok());

  // Unscoped drops the deleted_at filter, so the soft-deleted row and its timestamp are visible.
  ASSERT_TRUE(db_.Model<Widget>().Unscoped().Where("name = ?", "b").First(gone).ok());
  EXPECT_TRUE(gone.Model.DeletedAt.has_value());
  EXPECT_EQ(*db_.Model<Widget>().Unscoped().Count(), 3);
  // Deleting again changes nothing; unscoped deletion removes the row.
  EXPECT_EQ(*db_.Model<Widget>().Where("name = ?", "b").Delete(), 0);
  EXPECT_EQ(*db_.Model<Widget>().Unscoped().Where("name = ?", "b").Delete(), 1);
  EXPECT_EQ(*db_.Model<Widget>().Unscoped().Count(), 2);
  // Deleting without a condition is refused.
  EXPECT_FALSE(db_.Model<Widget>().Delete().ok());
}

TEST_P(OrmTest, FailedTransactionLeavesNothing) {
  ASSERT_TRUE((db_.AutoMigrate<Widget, Part>().ok()));
  auto st = db_.Transaction([&](DB& tx) -> Status {
    Widget w;
    w.Name = "in-tx";
    auto s = tx.Create(w);
    if (!s.ok()) return s;
    Part p;
    p.Label = "dup";
    s = tx.Create(p);
    if (!s.ok()) return s;
    Part q;
    q.Label = "dup";  // unique index: fails
    return tx.Create(q);
  });
  // The duplicate Label fails the third insert, and the two inserts before it are gone too.
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(*db_.Model<Widget>().Unscoped().Count(), 0);
  EXPECT_EQ(*db_.Model<Part>().Count(), 0);

  // An error returned by the function also rolls back; success commits.
  st = db_.Transaction([&](DB& tx) -> Status {
    Widget w;
    w.Name = "x";
    (void)tx.Create(w);
    return Error("changed my mind");
  });
  EXPECT_EQ(st.error().text(), "changed my mind");
  EXPECT_EQ(*db_.Model<Widget>().Count(), 0);
  ASSERT_TRUE(db_.Transaction([&](DB& tx) -> Status {
    Widget w;
    w.Name = "y";
    return tx.Create(w);
  }).ok());
  EXPECT_EQ(*db_.Model<Widget>().Count(), 1);
}

TEST_P(OrmTest, UpdatesPagingOrderingAndInsertIgnore) {
  ASSERT_TRUE((db_.AutoMigrate<Widget, Part>().ok()));
  for (int i = 1; i <= 5; ++i) {
    Widget w;
    w.Name = "w" + std::to_string(i);
    w.Count = i;
    ASSERT_TRUE(db_.Create(w).ok());
  }
  // Non-zero fields only.
  Widget patch;
  // Only Note is set in the patch. Count is 0 and Name is empty, so neither overwrites the rows,
  // and w1 still has Count 1 below.
  patch.Note = "noted";
  // A vector bound to a single ? becomes the IN list, and the update reports 2 rows.
  auto n = db_.Model<Widget>().Where("name IN ?", std::vector<std::string>{"w1", "w2"}).Updates(patch);
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 2);
  Widget w1;
  ASSERT_TRUE(db_.Model<Widget>().Where("name = ?", "w1").First(w1).ok());
  EXPECT_EQ(w1.Note, "noted");
  EXPECT_EQ(w1.Count, 1);
  // Named columns, a zero value included.
  ASSERT_TRUE(db_.Model<Widget>().Where("id = ?", w1.Model.ID).UpdateColumns({{"count", 0}, {"flag", true}}).ok());
  ASSERT_TRUE(db_.Model<Widget>().Where("id = ?", w1.Model.ID).First(w1).ok());
  EXPECT_EQ(w1.Count, 0);
  EXPECT_TRUE(w1.Flag);
  // An unknown column name makes the call fail.
  EXPECT_FALSE(db_.Model<Widget>().Where("id = ?", 1).UpdateColumns({{"no_such", 1}}).ok());
  // Whole row.
  w1.Name = "renamed";
  w1.Note.clear();
  // Save writes every field, so the cleared Note becomes an empty string in the row.
  ASSERT_TRUE(db_.Save(w1).ok());
  Widget again;
  ASSERT_TRUE(db_.Model<Widget>().Where("id = ?", w1.Model.ID).First(again).ok());
  EXPECT_EQ(again.Name, "renamed");
  EXPECT_EQ(again.Note, "");

  std::vector<Widget> page;
  // Sorts by count in descending order, with only count and name allowed, and Page(2, 2) takes the
  // second page of two rows. The counts are now 5, 4, 3, 2 and 0 (w1 was set to 0), so the page
  // holds 3 and 2.
  ASSERT_TRUE(db_.Model<Widget>().OrderBy("count", true, {"count", "name"}).Page(2, 2).Find(page).ok());
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].Count, 3);
  EXPECT_EQ(page[1].Count, 2);
  // A sort column outside the allowed list makes the query fail.
  auto bad = db_.Model<Widget>().OrderBy("count; DROP TABLE x", false, {"count"}).Find(page);
  EXPECT_FALSE(bad.ok());
  // The rows with a count above 2 are w3, w4 and w5.
  EXPECT_EQ(*db_.Model<Widget>().Where("count > ?", 2).Count(), 3);

  Part p;
  p.Label = "only";
  // CreateIgnore returns true when a row is inserted. It returns false, without an error, when the
  // unique Label already holds the value.
  EXPECT_TRUE(*db_.CreateIgnore(p));
  Part p2;
  p2.Label = "only";
  auto ign = db_.CreateIgnore(p2);
  ASSERT_TRUE(ign.ok()) << ign.error().text();
  EXPECT_FALSE(*ign);
  EXPECT_EQ(*db_.Model<Part>().Count(), 1);
}

TEST_P(OrmTest, FixedTableNamesAndLinkTables) {
  ASSERT_TRUE((db_.AutoMigrate<Part, Gadget>().ok()));
  // Gadget's fixed table name carries no prefix, while its link table below does.
  EXPECT_TRUE(*db_.HasTable("gadgets_fixed"));
  std::string link = db_.options().table_prefix + "gadget_parts";
  EXPECT_TRUE(*db_.HasTable(link));
  auto cols = db_.Columns(link);
  ASSERT_TRUE(cols.ok());
  std::set<std::string> have(cols->begin(), cols->end());
  // The link columns are named after each side's key: Gadget's code and Part's id.
  EXPECT_TRUE(have.count("gadget_code"));
  EXPECT_TRUE(have.count("part_id"));
  Gadget g;
  g.Code = "g1";
  ASSERT_TRUE(db_.Create(g).ok());
  g.Title = "t";
  // Save after Create with a string key must update the row with key g1, which the read below
  // checks.
  ASSERT_TRUE(db_.Save(g).ok());
  Gadget r;
  ASSERT_TRUE(db_.Model<Gadget>().Where("code = ?", "g1").First(r).ok());
  // The log is printed on failure to show the statements that ran.
  EXPECT_EQ(r.Title, "t") << Log();
}

TEST_P(OrmTest, StatementLogMasksSecretValues) {
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  Widget w;
  w.Name = "visible-name";
  // SecretColumn flags password (see the Naming test), so none of these values may reach the log.
  w.Password = "hunter2-secret";
  ASSERT_TRUE(db_.Create(w).ok());
  ASSERT_TRUE(db_.Model<Widget>().Where("password = ?", "hunter2-secret").First(w).ok());
  ASSERT_TRUE(db_.Model<Widget>().Where("id = ?", w.Model.ID).Update("password", "other-secret").ok());
  // A raw Exec that sets password through a bound value has that value masked as well.
  ASSERT_TRUE(db_.Exec("UPDATE " + db_.dialect().Quote(db_.TableName<Widget>()) + " SET password = ? WHERE id = ?",
                       {"raw-secret", w.Model.ID}).ok());
  std::string log = Log();
  EXPECT_NE(log.find("visible-name"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(log.find("other-secret"), std::string::npos);
  EXPECT_EQ(log.find("raw-secret"), std::string::npos);
  // Every log entry starts with \r\n, and the Create's entry carries [rows:1].
  EXPECT_NE(log.find("\r\n"), std::string::npos);
  EXPECT_NE(log.find("[rows:1]"), std::string::npos);
}

// A large bound value or a long statement never reaches the log whole.
TEST_P(OrmTest, StatementLogCutsLargeValuesAndStatements) {
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  const std::string big(60000, 'x');  // within a MySQL text column
  Widget w;
  w.Name = "big-note";
  w.Note = big;
  ASSERT_TRUE(db_.Create(w).ok());
  std::string ids;
  // A short first value followed by 2000 integers makes one statement with many marks, whose log
  // entry must still stay short.
  std::vector<Arg> args{Arg(std::string("short"))};
  for (int i = 0; i < 2000; ++i) {
    ids += i ? ", ?" : "?";
    args.emplace_back(Value(int64_t{1000000 + i}));
  }
  const std::string table = db_.dialect().Quote(db_.TableName<Widget>());
  ASSERT_TRUE(db_.Exec("UPDATE " + table + " SET note = ? WHERE id IN (" + ids + ")", args).ok());
  // A failing statement with a large value and a secret: its error text
  // carries neither.
  Value secret(std::string("hunter2-in-error"));
  // The flag is set on the Value itself, independent of any column name.
  secret.secret = true;
  // The table does not exist, so the statement fails and its error text can be checked for size
  // and content.
  auto failed = db_.Exec("INSERT INTO " + db_.dialect().Quote("no_such_table") + " (v, w) VALUES (?, ?)", {big, secret});
  ASSERT_FALSE(failed.ok());
  // The error text may hold at most the capped statement plus 64 bytes.
  EXPECT_LT(failed.error().text().size(), kMaxLoggedStatement + 64);
  // Not even eight x in a row from the 60000-byte value appear, so the value is left out of the
  // error text entirely.
  EXPECT_EQ(failed.error().text().find("xxxxxxxx"), std::string::npos) << failed.error().text().substr(0, 300);
  EXPECT_EQ(failed.error().text().find("hunter2"), std::string::npos);

  std::string log = Log();
  EXPECT_LT(log.size(), size_t{32 * 1024});
  // A cut value is noted together with its full size.
  EXPECT_NE(log.find("...[cut, 60000 bytes]"), std::string::npos);
  EXPECT_NE(log.find(kStatementCutMarker), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  // Splits the log at each \r\n that starts an entry and checks that every entry stays under the
  // statement cap plus 1024 bytes.
  for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos;) {
    size_t next = log.find("\r\n", at + 2);
    size_t len = (next == std::string::npos ? log.size() : next) - at;
    EXPECT_LT(len, kMaxLoggedStatement + 1024) << log.substr(at, 200);
    at += 2;
  }
}

// Every parameterised test runs once per backend, with Backend::name as the test's suffix.
INSTANTIATE_TEST_SUITE_P(Backends, OrmTest, ::testing::ValuesIn(Backends()),
                         [](const auto& info) { return info.param.name; });

TEST(SqlLog, LevelsAndSlowMark) {
  EXPECT_EQ(ParseLogMode("silent"), LogLevel::Silent);
  EXPECT_EQ(ParseLogMode("Error"), LogLevel::Error);
  EXPECT_EQ(ParseLogMode("warn"), LogLevel::Warn);
  // An empty mode gives Info, and so does an unrecognised text such as SILENT, while the spelling
  // Error is accepted.
  EXPECT_EQ(ParseLogMode(""), LogLevel::Info);
  EXPECT_EQ(ParseLogMode("SILENT"), LogLevel::Info);
  struct Case { LogLevel level; std::chrono::milliseconds took; bool err; bool written; };
  // Silent writes nothing; Error writes only failures, however slow; Warn writes from 200 ms on,
  // so 199 ms is not written; Info writes everything.
  for (const auto& c : std::vector<Case>{{LogLevel::Silent, std::chrono::milliseconds(500), true, false},
                                         {LogLevel::Error, std::chrono::milliseconds(500), false, false},
                                         {LogLevel::Error, std::chrono::milliseconds(1), true, true},
                                         {LogLevel::Warn, std::chrono::milliseconds(200), false, true},
                                         {LogLevel::Warn, std::chrono::milliseconds(199), false, false},
                                         {LogLevel::Info, std::chrono::milliseconds(1), false, true}}) {
    std::string got;
    LogConfig cfg;
    cfg.level = c.level;
    cfg.sink = [&](const std::string& e) { got = e; };
    Error e("boom");
    LogStatement(cfg, "SELECT 1", c.took, 1, c.err ? &e : nullptr);
    EXPECT_EQ(!got.empty(), c.written) << static_cast<int>(c.level) << " " << c.took.count();
    // A slow success carries the SLOW SQL mark with the 200 ms threshold.
    if (c.written && c.took >= std::chrono::milliseconds(200) && !c.err) {
      EXPECT_NE(got.find("SLOW SQL >= 200ms"), std::string::npos);
    }
  }
  // 1500 microseconds is shown as [1.500ms], and the entry begins with \r\n followed by the given
  // time text and a space.
  std::string entry = FormatEntry("2026/12/15 08:00:00", "SELECT 1", std::chrono::microseconds(1500), 3, nullptr,
                                  false, std::chrono::milliseconds(200));
  EXPECT_EQ(entry.substr(0, 22), "\r\n2026/12/15 08:00:00 ");
  EXPECT_NE(entry.find("[1.500ms]"), std::string::npos);
  EXPECT_NE(entry.find("[rows:3]"), std::string::npos);
}

TEST(Naming, SnakePluralAndSecrets) {
  // Runs of capitals stay one word (UUID gives uuid, CNName gives cn_name). A y after a consonant
  // becomes ies. sk, access_key and password count as secret.
  EXPECT_EQ(SnakeCase("SysBaseMenuBtnID"), "sys_base_menu_btn_id");
  EXPECT_EQ(SnakeCase("UUID"), "uuid");
  EXPECT_EQ(SnakeCase("StructCNName"), "struct_cn_name");
  EXPECT_EQ(SnakeCase("ExaFileUploadAndDownload"), "exa_file_upload_and_download");
  EXPECT_EQ(Plural("sys_dictionary"), "sys_dictionaries");
  EXPECT_EQ(Plural("sys_auto_code_history"), "sys_auto_code_histories");
  EXPECT_EQ(Plural("jwt_blacklist"), "jwt_blacklists");
  EXPECT_EQ(Plural("sys_key"), "sys_keys");
  EXPECT_TRUE(SecretColumn("password"));
  EXPECT_TRUE(SecretColumn("access_key"));
  EXPECT_TRUE(SecretColumn("sk"));
  EXPECT_FALSE(SecretColumn("name"));
}

}  // namespace
}  // namespace kvz::orm

#include "utils/orm/associations.h"

namespace kvz::orm {
namespace {

TEST_P(OrmTest, AssociationsLoadAndReplace) {
  ASSERT_TRUE((db_.AutoMigrate<ormtest::Part, ormtest::Gadget>().ok()));
  std::vector<Value> ids;
  for (const char* l : {"bolt", "nut", "gear"}) {
    ormtest::Part p;
    p.Label = l;
    ASSERT_TRUE(db_.Create(p).ok());
    ids.push_back(Value(p.ID));
  }
  ormtest::Gadget a, b;
  a.Code = "a";
  b.Code = "b";
  ASSERT_TRUE(db_.Create(a).ok());
  ASSERT_TRUE(db_.Create(b).ok());
  // Each call sets a gadget's whole link set: a first gets bolt and gear, then bolt and nut, so
  // gear is dropped from it.
  ASSERT_TRUE(ReplaceMany2Many(db_, a, "Parts", {ids[0], ids[2]}).ok());
  ASSERT_TRUE(ReplaceMany2Many(db_, b, "Parts", {ids[1]}).ok());
  ASSERT_TRUE(ReplaceMany2Many(db_, a, "Parts", {ids[0], ids[1]}).ok());  // replaces, not adds
  std::vector<ormtest::Gadget> gs;
  // Ordered by code, so gs[0] is a and gs[1] is b.
  ASSERT_TRUE(db_.Model<ormtest::Gadget>().Order("code").Find(gs).ok());
  // Fills Parts for every gadget in the vector from the link table.
  ASSERT_TRUE(PreloadMany2Many(db_, gs, &ormtest::Gadget::Parts, "Parts").ok());
  ASSERT_EQ(gs.size(), 2u);
  std::set<std::string> la, lb;
  for (auto& p : gs[0].Parts) la.insert(p.Label);
  for (auto& p : gs[1].Parts) lb.insert(p.Label);
  EXPECT_EQ(la, (std::set<std::string>{"bolt", "nut"}));
  EXPECT_EQ(lb, (std::set<std::string>{"nut"}));
}


// A long id list costs its length: each value is bound once, SQLite sees
// plain "?" marks (named ones are looked up among all those before), and
// past the bound-value limit the statement runs once per part, writes in
// one transaction, with every answer as for one statement.
TEST_P(OrmTest, LongIdListsBindEachValueOnceAndSplitPastTheLimit) {
  ASSERT_TRUE(db_.AutoMigrate<Widget>().ok());
  std::vector<uint64_t> real;
  // Creates 40 rows in one transaction; real keeps their ids in creation order.
  ASSERT_TRUE(db_.Transaction([&](DB& tx) -> Status {
                   for (int i = 0; i < 40; ++i) {
                     Widget w;
                     w.Name = "w" + std::to_string(i);
                     if (auto st = tx.Create(w); !st.ok()) return st;
                     real.push_back(w.Model.ID);
                   }
                   return Ok();
                 }).ok());
  // ids_of(n, from) returns n values: the 10 real ids starting at position from, then fake ids
  // from 1000001 until there are n - 10 values, then the first 10 values again. So n - 10 values
  // are distinct and exactly 10 rows match.
  auto ids_of = [&](size_t n, size_t from) {
    // The real ids from `from` on, then ids no row has, then repeats.
    std::vector<uint64_t> ids(real.begin() + static_cast<std::ptrdiff_t>(from), real.begin() + static_cast<std::ptrdiff_t>(from + 10));
    for (uint64_t k = 1; ids.size() < n - 10; ++k) ids.push_back(1000000 + k);
    for (size_t k = 0; k < 10; ++k) ids.push_back(ids[k]);
    return ids;
  };
  auto marks = [](const std::string& sql) {
    size_t n = 0;
    for (char c : sql) n += c == '?';
    return n;
  };
  const size_t max = db_.MaxBoundValues();
  // The split cases below are forced by lowering the limit, so the backend's own limit only has to
  // hold 2000 values.
  ASSERT_GE(max, 2000u);
  TakeStatements();

  // Within the limit: one statement, one bound value per list value.
  auto ids = ids_of(2000, 0);
  auto n = db_.Model<Widget>().Where("id IN ?", ids).Count();
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 10);
  auto st = TakeStatements();
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].bound, ids.size());
  if (GetParam().kind == Kind::Sqlite) {
    // SQLite gets plain ? marks: no :p appears, and the number of marks equals the number of
    // values, repeats included.
    EXPECT_EQ(st[0].sql.find(":p"), std::string::npos);
    EXPECT_EQ(marks(st[0].sql), ids.size());
  }

  // Past the limit: the statement count and the values bound grow with the
  // list (each distinct value once), the answers do not change.
  db_.SetMaxBoundValues(500);
  for (size_t len : {1000u, 2000u, 4000u}) {
    auto list = ids_of(len, 0);
    size_t distinct = len - 10;
    auto c = db_.Model<Widget>().Where("id IN ?", list).Where("name <> ?", "none").Count();
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_EQ(*c, 10) << len;
    st = TakeStatements();
    EXPECT_EQ(st.size(), (distinct + 498) / 499) << len;
    size_t bound = 0;
    for (const auto& s : st) {
      EXPECT_LE(s.bound, 500u);
      bound += s.bound;
    }
    // Each part binds its ids plus one name value, so the total is the number of distinct ids plus
    // one per statement; repeated ids are bound only once.
    EXPECT_EQ(bound, distinct + st.size()) << len;

    std::vector<Widget> found;
    ASSERT_TRUE(db_.Model<Widget>().Where("id IN ?", list).Find(found).ok());
    EXPECT_EQ(found.size(), 10u);
    // Find has no second condition, so a part holds 500 ids; 990 distinct ids then take (990 +
    // 499) / 500 = 2 statements.
    EXPECT_EQ(TakeStatements().size(), (distinct + 499) / 500);
  }
  // An ordered or paged read is not put together from parts.
  std::vector<Widget> ordered;
  auto small = ids_of(400, 0);
  ASSERT_TRUE(db_.Model<Widget>().Where("id IN ?", small).Order("id desc").Find(ordered).ok());
  ASSERT_EQ(ordered.size(), 10u);
  // The descending order by id must hold across the whole result.
  EXPECT_GT(ordered.front().Model.ID, ordered.back().Model.ID);
  EXPECT_EQ(TakeStatements().size(), 1u);
  // A condition that is not one plain list is never split.
  db_.SetMaxBoundValues(300);
  // With a limit of 300, this condition has 401 values and still goes out as one statement.
  // Whether the server accepts it is not asserted, only the answer when it does.
  auto both = db_.Model<Widget>().Where("id IN ? OR name = ?", small, "w39").Count();
  if (both.ok()) {
    // The 10 listed rows plus w39, whose id is not among the first ten.
    EXPECT_EQ(*both, 11);
  }
  EXPECT_EQ(TakeStatements().size(), 1u);

  // A soft delete by 3000 ids: parts in one transaction, the count of rows
  // deleted as for one statement; then a hard delete of the rest.
  db_.SetMaxBoundValues(500);
  // 3000 values give 2990 distinct ids. The expected (2990 + 498) / 499 = 6 statements leaves one
  // of the 500 slots in each statement for a value besides the ids.
  auto del = db_.Model<Widget>().Where("id IN ?", ids_of(3000, 0)).Delete();
  ASSERT_TRUE(del.ok()) << del.error().text();
  EXPECT_EQ(*del, 10);
  st = TakeStatements();
  EXPECT_EQ(st.size(), (2990u + 498) / 499);
  // 40 rows less the 10 soft-deleted ones.
  EXPECT_EQ(*db_.Model<Widget>().Count(), 30);
  // from = 10 lists the next ten rows, none of which has been deleted.
  auto upd = db_.Model<Widget>().Where("id IN ?", ids_of(3000, 10)).Update("note", "x");
  ASSERT_TRUE(upd.ok()) << upd.error().text();
  EXPECT_EQ(*upd, 10);
  auto hard = db_.Model<Widget>().Unscoped().Where("id IN ?", ids_of(3000, 10)).Delete();
  ASSERT_TRUE(hard.ok());
  EXPECT_EQ(*hard, 10);
  // The 10 soft-deleted rows still count when unscoped, while the 10 hard-deleted rows do not: 40
  // - 10 = 30.
  EXPECT_EQ(*db_.Model<Widget>().Unscoped().Count(), 30);
}

}  // namespace
}  // namespace kvz::orm
