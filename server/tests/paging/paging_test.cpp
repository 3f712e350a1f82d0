// Every paged list of the console, paged through rows whose sort values tie,
// on SQLite and on the MariaDB and PostgreSQL test servers: each row shows
// up exactly once, in the list's order with the primary key breaking ties,
// so that every database answers alike. Menus with equal sort values come
// in one fixed order too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include "global/db.h"
#include "model/example/records.h"
#include "model/system/identity.h"
#include "model/system/records.h"
#include "model/system/request/sys_dictionary.h"
#include "model/system/request/sys_dictionary_detail.h"
#include "model/system/request/sys_operation_record.h"
#include "service/example/exa_customer.h"
#include "service/example/exa_file_upload_download.h"
#include "service/system/sys_api.h"
#include "service/system/sys_authority.h"
#include "service/system/sys_auto_code_history.h"
#include "service/system/sys_dictionary.h"
#include "service/system/sys_dictionary_detail.h"
#include "service/system/sys_menu.h"
#include "service/system/sys_operation_record.h"
#include "service/system/sys_user.h"
#include "utils/orm/associations.h"
#include "utils/orm/connect.h"

namespace kvz {
namespace {

namespace ms = model::system;
namespace me = model::example;

// An unset variable gives the empty string, which SetUp treats as not configured.
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// One database under test. dsn_env names the variable that holds the server's connection string,
// and db_env the variable that holds the database name inside it. Both are empty for SQLite, which
// uses neither.
struct Backend {
  std::string name;
  orm::Kind kind;
  std::string dsn_env, db_env;
};

// Lets gtest show the parameter by its name in test output instead of its raw bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Each test gets a database of its own with freshly made console tables, installed as the global
// DB that the services read.
class Paging : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const Backend& b = GetParam();
    // The process id plus a counter keeps the name unique across tests in this run and across
    // processes running at once, e.g. kvzpage_4242_0, then kvzpage_4242_1.
    static std::atomic<int> seq{0};
    const std::string own = "kvzpage_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
    orm::Options o;
    // A silent level plus a sink that drops everything keeps ORM logging out of the test output.
    o.log.level = orm::LogLevel::Silent;
    o.log.sink = [](const std::string&) {};
    std::string dsn;
    // SQLite needs no server: a file in a fresh temp directory, which TearDown removes.
    if (b.kind == orm::Kind::Sqlite) {
      dir_ = std::filesystem::temp_directory_path() / own;
      std::filesystem::create_directories(dir_);
      dsn = (dir_ / "t.db").string();
    } else {
      dsn = Env(b.dsn_env.c_str());
      if (dsn.empty()) {
        // With KVZ_REQUIRE_SERVERS=1 a missing DSN is a failure instead of a skip, so a run meant
        // to cover all three databases cannot pass with one quietly left out.
        if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << b.name << " test server required but not configured";
        GTEST_SKIP() << b.name << " test server not configured (scripts/test-servers.sh start)";
      }
      // A database of its own: the console tables have fixed names.
      auto admin = orm::OpenDsn(b.kind, dsn, o);
      ASSERT_TRUE(admin.ok()) << admin.error().text();
      // admin_ stays open after SetUp so that TearDown can drop the database it made.
      admin_ = *admin;
      ASSERT_TRUE(admin_.Exec("CREATE DATABASE " + admin_.dialect().Quote(own)).ok());
      // Recorded only after CREATE DATABASE succeeded, so TearDown never drops a database this
      // test did not make.
      own_db_ = own;
      std::string base = Env(b.db_env.c_str());
      // The DSN names the base database as /base? for MySQL and as dbname='base' for PostgreSQL;
      // that substring is replaced with the new name, e.g. dbname='kvz' becomes
      // dbname='kvzpage_4242_0'. The assertion below fails when the DSN does not hold it in
      // exactly that form.
      std::string from = b.kind == orm::Kind::Mysql ? "/" + base + "?" : "dbname='" + base + "'";
      std::string to = b.kind == orm::Kind::Mysql ? "/" + own + "?" : "dbname='" + own + "'";
      auto at = dsn.find(from);
      ASSERT_NE(at, std::string::npos);
      dsn.replace(at, from.size(), to);
      if (b.kind == orm::Kind::Mysql) o.default_string_size = 191;
    }
    auto db = orm::OpenDsn(b.kind, dsn, o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    if (b.kind == orm::Kind::Mysql) db_.SetTableOptions("ENGINE=InnoDB");
    // Every table the services under test touch is made before any test inserts a row.
    auto st = db_.AutoMigrate<ms::SysApi, ms::SysUser, ms::SysAuthority, ms::SysUserAuthority, ms::SysBaseMenu,
                              ms::SysBaseMenuParameter, ms::SysBaseMenuBtn, ms::SysAuthorityMenu,
                              ms::SysAuthorityBtn, ms::SysDictionary, ms::SysDictionaryDetail,
                              ms::SysOperationRecord, ms::SysAutoCodeHistory, me::ExaFileUploadAndDownload,
                              me::ExaCustomer>();
    ASSERT_TRUE(st.ok()) << st.error().text();
    // The services reach the database only through this global, so it has to be set before any of
    // them is called.
    global::SetDB(db_);
  }
  void TearDown() override {
    // The global is cleared first, so nothing goes on using the connection that is about to close.
    global::SetDB(orm::DB());
    if (db_) db_.Close();
    // The DROP result is ignored, so teardown still closes admin_ and removes dir_ if the drop
    // fails.
    if (admin_ && !own_db_.empty()) (void)admin_.Exec("DROP DATABASE IF EXISTS " + admin_.dialect().Quote(own_db_));
    if (admin_) admin_.Close();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A failed create fails the test. An ASSERT in a void helper only returns from the helper, so
  // the test body keeps running after it.
  template <class T>
  void Insert(T row) {
    auto st = db_.Create(row);
    ASSERT_TRUE(st.ok()) << st.error().text();
  }
  // Rewrites a few rows after they were inserted, as the console does: on
  // PostgreSQL this moves them in the table's physical order.
  template <class T>
  void Touch(const std::string& key_column, const std::vector<orm::Value>& keys) {
    // One UPDATE per key, setting updated_at to the current time on the rows whose key_column
    // equals that key.
    for (const auto& k : keys) {
      auto n = db_.Model<T>().Where(key_column + " = ?", k).UpdateColumns({{"updated_at", Time::Now()}});
      ASSERT_TRUE(n.ok()) << n.error().text();
    }
  }
  // Gives every row, soft-deleted ones included through Unscoped, one fixed updated_at, so a list
  // ordered by that time ties on every row and only its tie-break decides the order.
  template <class T>
  void SameUpdateTime() {
    auto n = db_.Model<T>().Unscoped().Where("id > ?", 0).UpdateColumns({{"updated_at", Time::FromUnix(1700000000, 0, 0)}});
    ASSERT_TRUE(n.ok()) << n.error().text();
  }

  // db_ is the test's own database; admin_ is opened only for server backends, on the database the
  // DSN first named.
  orm::DB db_, admin_;
  std::string own_db_;
  std::filesystem::path dir_;
};

// One page of a list: each row's key (its primary key) and its sort value.
struct Row {
  uint64_t id;
  std::string sort;
};
struct Page {
  std::vector<Row> rows;
  // The count the list reported, which is checked against the expected number of rows.
  int64_t total = 0;
};
using Fetch = std::function<Page(int page, int size)>;

// Pages through the list and checks that the pages partition its rows, in
// the list's order (dir +1 ascending, -1 descending), ties broken by the
// primary key in the same direction.
void ExpectPartition(const std::string& what, const Fetch& fetch, int size, size_t want, int dir) {
  SCOPED_TRACE(what + ", page size " + std::to_string(size));
  std::vector<Row> all;
  int64_t total = -1;
  // Reads pages from 1 on until one comes back empty, with 1000 as a cap for a list that never
  // ends; total keeps the value from the last page read.
  for (int page = 1; page <= 1000; ++page) {
    Page p = fetch(page, size);
    total = p.total;
    if (p.rows.empty()) break;
    // No page may hold more rows than were asked for.
    ASSERT_LE(p.rows.size(), static_cast<size_t>(size));
    all.insert(all.end(), p.rows.begin(), p.rows.end());
  }
  EXPECT_EQ(total, static_cast<int64_t>(want));
  // A repeated row makes all.size() larger than ids.size(); a row skipped while another repeats
  // leaves all.size() right but lowers ids.size(), so both counts are checked.
  std::set<uint64_t> ids;
  for (const auto& r : all) ids.insert(r.id);
  EXPECT_EQ(ids.size(), want) << "rows shown: " << ids.size() << " distinct of " << all.size();
  EXPECT_EQ(all.size(), want);
  for (size_t i = 1; i < all.size(); ++i) {
    const Row &a = all[i - 1], &b = all[i];
    // Compares (sort, id) pairs, so equal sort values must follow id in the same direction: with
    // dir -1, ("POST", 9) then ("POST", 4) passes, while ("POST", 4) then ("POST", 9) fails.
    bool in_order = dir > 0 ? std::tie(a.sort, a.id) < std::tie(b.sort, b.id) : std::tie(a.sort, a.id) > std::tie(b.sort, b.id);
    EXPECT_TRUE(in_order) << "row " << i << ": (" << a.sort << ", " << a.id << ") then (" << b.sort << ", " << b.id << ")";
  }
}

// Zero-pads to 12 digits so that comparing the texts matches numeric order: Padded(2) is
// "000000000002" and Padded(10) is "000000000010", whereas unpadded "10" sorts before "2".
std::string Padded(int64_t n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 12 ? 12 - s.size() : 0, '0') + s;
}

// A PageInfo with only page and size set; other fields keep their defaults.
request::PageInfo Info(int page, int size) {
  request::PageInfo i;
  i.Page = page;
  i.PageSize = size;
  return i;
}

// 157 APIs with many ties on each sort key. The page sizes 10, 7 and 9 do not divide 157, so each
// walk ends on a partial page of 7, 3 or 4 rows.
TEST_P(Paging, ApiRegistryByMethodGroupAndDefault) {
  const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
  // A failed create returns its status, which ends the transaction with that error for the
  // assertion below to report.
  auto seeded = db_.Transaction([&](orm::DB& tx) -> Status {
    for (int i = 0; i < 157; ++i) {
      ms::SysApi a;
      a.Path = "/p/" + std::to_string(i);
      // (i*7)%4 cycles 0, 3, 2, 1, so i = 0..3 get GET, DELETE, PUT and POST; GET ends up with 40
      // rows and each other method with 39.
      a.Method = methods[(i * 7) % 4];
      a.ApiGroup = "g" + std::to_string(i % 5);
      a.Description = "d";
      if (auto st = tx.Create(a); !st.ok()) return st;
    }
    return Ok();
  });
  ASSERT_TRUE(seeded.ok()) << seeded.error().text();
  // Makes a Fetch for one sort key and direction. The method is recorded as the sort value only
  // for "method"; otherwise the group is recorded, so the default order with an empty key is
  // checked as group ascending with id breaking ties.
  auto by = [&](std::string key, bool desc) -> Fetch {
    return [=](int page, int size) {
      std::vector<ms::SysApi> list;
      int64_t total = 0;
      auto st = system::ApiServiceApp.GetAPIInfoList(ms::SysApi{}, Info(page, size), key, desc, list, total);
      EXPECT_TRUE(st.ok()) << st.error().text();
      Page p{{}, total};
      for (const auto& a : list) p.rows.push_back({a.Model.ID, key == "method" ? a.Method : a.ApiGroup});
      return p;
    };
  };
  ExpectPartition("method desc", by("method", true), 10, 157, -1);
  ExpectPartition("method asc", by("method", false), 7, 157, +1);
  ExpectPartition("default order", by("", false), 10, 157, +1);
  ExpectPartition("api_group desc", by("api_group", true), 9, 157, -1);
}

// 40 entries in one dictionary, 36 with sort 1 and 4 with sort 2, so entire pages of size 10 fall
// inside a single tie.
TEST_P(Paging, DictionaryEntriesSharingOneSortValue) {
  ms::SysDictionary d;
  d.Name = "n";
  d.Type = "t";
  d.Status = true;
  Insert(d);
  for (int i = 0; i < 40; ++i) {
    ms::SysDictionaryDetail e;
    e.Label = "l" + std::to_string(i);
    e.Value = i;
    e.Status = true;
    e.Sort = i < 36 ? 1 : 2;
    // The dictionary inserted just above is the first row of an empty table, so its id is 1.
    e.SysDictionaryID = 1;
    Insert(e);
  }
  // Rewriting rows 1 and 5 moves them in PostgreSQL's physical order, so a list that leaned on
  // storage order instead of an id tie-break would show them late.
  Touch<ms::SysDictionaryDetail>("id", {orm::Value(uint64_t{1}), orm::Value(uint64_t{5})});
  ExpectPartition(
      "entries", [&](int page, int size) {
        request::SysDictionaryDetailSearch s;
        s.PageInfo = Info(page, size);
        auto r = service::system::DictionaryDetailServiceApp().GetSysDictionaryDetailInfoList(s);
        EXPECT_TRUE(r.ok()) << r.error().text();
        Page p{{}, r.ok() ? r->Total : 0};
        if (r.ok())
          for (const auto& e : r->List) p.rows.push_back({e.Model.ID, Padded(e.Sort)});
        return p;
      },
      10, 40, +1);

  // The entries a dictionary is fetched with follow the same order.
  auto dict = service::system::DictionaryServiceApp().GetSysDictionary("t", 0, std::nullopt);
  ASSERT_TRUE(dict.ok()) << dict.error().text();
  ASSERT_EQ(dict->SysDictionaryDetails.size(), 40u);
  // The dictionary's entries must come as ids 1 to 40 in turn, which is (sort, id) order: ids 1–36
  // have sort 1 and ids 37–40 have sort 2.
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(dict->SysDictionaryDetails[i].Model.ID, i + 1);
}

TEST_P(Paging, ListsInStoredOrderComeByKey) {
  // Users, roles, dictionaries and customers carry no order of their own:
  // they come by primary key, whatever the database keeps them in.
  for (uint64_t role : {888, 8881, 9528}) {
    // Roles 888, 8881 and 9528 plus 101..123 make 26 roles, the count the roles list is checked
    // against.
    ms::SysAuthority a;
    a.AuthorityId = role;
    a.AuthorityName = "r" + std::to_string(role);
    a.ParentId = 0;
    Insert(a);
  }
  for (int i = 1; i <= 23; ++i) {
    ms::SysAuthority a;
    a.AuthorityId = static_cast<uint64_t>(100 + i);
    a.AuthorityName = "x";
    a.ParentId = 0;
    Insert(a);
  }
  ms::SysAuthority caller;
  caller.AuthorityId = 888;
  // Role 888 may see the data of roles 888 and 8881. The customers are split between these two, so
  // all 23 stay visible to the 888 caller below.
  ASSERT_TRUE(orm::ReplaceMany2Many(db_, caller, "DataAuthorityId", {orm::Value(uint64_t{888}), orm::Value(uint64_t{8881})}).ok());
  for (int i = 0; i < 23; ++i) {
    ms::SysUser u;
    u.Username = "u" + std::to_string(i);
    u.AuthorityId = 888;
    Insert(u);
    ms::SysDictionary d;
    d.Name = "d";
    d.Type = "t" + std::to_string(i);
    d.Status = true;
    Insert(d);
    me::ExaCustomer c;
    c.CustomerName = "c";
    c.SysUserAuthorityID = i % 2 ? 888 : 8881;
    Insert(c);
  }
  std::vector<orm::Value> some = {orm::Value(uint64_t{1}), orm::Value(uint64_t{2}), orm::Value(uint64_t{3})};
  Touch<ms::SysUser>("id", some);
  Touch<ms::SysDictionary>("id", some);
  Touch<me::ExaCustomer>("id", some);
  // Roles are keyed by authority_id rather than id, so the rows to rewrite are named by that
  // column.
  Touch<ms::SysAuthority>("authority_id", {orm::Value(uint64_t{888}), orm::Value(uint64_t{101})});

  ExpectPartition(
      "users", [&](int page, int size) {
        auto r = service::system::UserServiceApp().GetUserInfoList(Info(page, size));
        EXPECT_TRUE(r.ok()) << r.error().text();
        Page p{{}, r.ok() ? r->second : 0};
        if (r.ok())
          for (const auto& u : r->first) p.rows.push_back({u.Model.ID, ""});
        return p;
      },
      5, 23, +1);
  ExpectPartition(
      "roles", [&](int page, int size) {
        std::vector<ms::SysAuthority> list;
        int64_t total = 0;
        auto st = system::AuthorityServiceApp.GetAuthorityInfoList(Info(page, size), list, total);
        EXPECT_TRUE(st.ok()) << st.error().text();
        Page p{{}, total};
        // AuthorityId serves as the key whose order is checked, because roles are keyed by it.
        for (const auto& a : list) p.rows.push_back({a.AuthorityId, ""});
        return p;
      },
      5, 26, +1);
  ExpectPartition(
      "dictionaries", [&](int page, int size) {
        request::SysDictionarySearch s;
        s.PageInfo = Info(page, size);
        auto r = service::system::DictionaryServiceApp().GetSysDictionaryInfoList(s);
        EXPECT_TRUE(r.ok()) << r.error().text();
        Page p{{}, r.ok() ? r->Total : 0};
        if (r.ok())
          for (const auto& d : r->List) p.rows.push_back({d.Model.ID, ""});
        return p;
      },
      5, 23, +1);
  ExpectPartition(
      "customers", [&](int page, int size) {
        // 888 is the caller's role; the list is limited to the data roles granted above.
        auto r = example::CustomerServiceApp.GetCustomerInfoList(888, Info(page, size));
        EXPECT_TRUE(r.ok()) << r.error().text();
        Page p{{}, r.ok() ? r->total : 0};
        if (r.ok())
          for (const auto& c : r->list) p.rows.push_back({c.Model.ID, ""});
        return p;
      },
      4, 23, +1);
}

// 31 rows of each kind. History and uploaded files then get one shared update time, so id alone
// fixes their newest-first order; operation records keep their own times.
TEST_P(Paging, NewestFirstListsWithEqualTimes) {
  for (int i = 0; i < 31; ++i) {
    ms::SysAutoCodeHistory h;
    h.StructName = "S" + std::to_string(i);
    Insert(h);
    me::ExaFileUploadAndDownload f;
    f.Name = "f" + std::to_string(i);
    Insert(f);
    ms::SysOperationRecord r;
    r.Method = "POST";
    r.Path = "/x";
    Insert(r);
  }
  SameUpdateTime<ms::SysAutoCodeHistory>();
  SameUpdateTime<me::ExaFileUploadAndDownload>();
  // Newest first is descending, so ties go to the higher id first: with ids from 1, page 1 of size
  // 4 holds 31, 30, 29, 28.
  ExpectPartition(
      "generation history", [&](int page, int size) {
        std::vector<ms::response::AutoCodeHistory> list;
        int64_t total = 0;
        auto st = system::AutoCodeHistoryServiceApp.GetList(Info(page, size), list, total);
        EXPECT_TRUE(st.ok()) << st.error().text();
        Page p{{}, total};
        for (const auto& h : list) p.rows.push_back({h.ID, ""});
        return p;
      },
      4, 31, -1);
  ExpectPartition(
      "uploaded files", [&](int page, int size) {
        auto r = example::FileUploadAndDownloadServiceApp.GetFileRecordInfoList(Info(page, size));
        EXPECT_TRUE(r.ok()) << r.error().text();
        Page p{{}, r.ok() ? r->total : 0};
        if (r.ok())
          for (const auto& f : r->list) p.rows.push_back({f.Model.ID, ""});
        return p;
      },
      4, 31, -1);
  ExpectPartition(
      "operation records", [&](int page, int size) {
        request::SysOperationRecordSearch s;
        s.PageInfo = Info(page, size);
        auto r = service::system::OperationRecordServiceApp().GetSysOperationRecordInfoList(s);
        EXPECT_TRUE(r.ok()) << r.error().text();
        Page p{{}, r.ok() ? r->Total : 0};
        if (r.ok())
          for (const auto& o : r->List) p.rows.push_back({o.Model.ID, ""});
        return p;
      },
      4, 31, -1);
}

TEST_P(Paging, MenusWithEqualSortComeByName) {
  // Inserted out of name order, all with one sort value, then rewritten.
  const std::vector<std::string> names = {"m4", "m1", "m3", "m0", "m2"};
  for (const auto& n : names) {
    ms::SysBaseMenu m;
    m.Name = n;
    m.ParentName = "0";
    m.Path = n;
    m.Sort = 1;
    Insert(m);
    ms::SysBaseMenu kid;
    kid.Name = "k" + n;
    // Every child hangs under m0, which comes first among the top menus, so the children check
    // reads (*tree)[0].
    kid.ParentName = "m0";
    kid.Path = kid.Name;
    kid.Sort = 2;
    Insert(kid);
    // Links each top menu to role 888, which GetMenuTree(888) reads.
    ms::SysAuthorityMenu link{n, 888};
    Insert(link);
  }
  // One top menu and one child are rewritten, so both levels are tested against storage order.
  Touch<ms::SysBaseMenu>("name", {orm::Value(std::string("m1")), orm::Value(std::string("km3"))});

  auto tree = system::MenuServiceApp.GetBaseMenuTree();
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  std::vector<std::string> top, kids;
  for (const auto& m : *tree) top.push_back(m.Name);
  // Equal sort values come by name, not by insert order or id: m4 was inserted first and has the
  // lowest id, yet it comes last.
  EXPECT_EQ(top, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
  // Guards the [0] index used below.
  ASSERT_FALSE(tree->empty());
  for (const auto& k : (*tree)[0].Children) kids.push_back(k.Name);
  EXPECT_EQ(kids, (std::vector<std::string>{"km0", "km1", "km2", "km3", "km4"}));

  auto role = system::MenuServiceApp.GetMenuTree(888);
  ASSERT_TRUE(role.ok()) << role.error().text();
  std::vector<std::string> role_top;
  for (const auto& m : *role) role_top.push_back(m.MenuName);
  EXPECT_EQ(role_top, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
}

TEST_P(Paging, ExtremePageNumbersAndSizes) {
  // Offsets are computed in 64 bits: the smallest page number reads as the
  // first page, the largest page of the largest size reads past the end,
  // and neither overflows on the way.
  for (int i = 0; i < 3; ++i) {
    ms::SysApi a;
    a.Path = "/e/" + std::to_string(i);
    a.Method = "GET";
    Insert(a);
    ms::SysAuthority r;
    r.AuthorityId = static_cast<uint64_t>(200 + i);
    r.AuthorityName = "r";
    r.ParentId = 0;
    Insert(r);
    ms::SysUser u;
    u.Username = "u" + std::to_string(i);
    Insert(u);
    ms::SysDictionary d;
    d.Name = "d";
    d.Type = "t" + std::to_string(i);
    Insert(d);
    ms::SysDictionaryDetail e;
    e.Label = "l";
    e.SysDictionaryID = 1;
    Insert(e);
    ms::SysOperationRecord o;
    o.Path = "/x";
    Insert(o);
    ms::SysAutoCodeHistory h;
    h.StructName = "S";
    Insert(h);
    me::ExaFileUploadAndDownload f;
    f.Name = "f";
    Insert(f);
    me::ExaCustomer c;
    c.SysUserAuthorityID = 888;
    Insert(c);
  }
  ms::SysAuthority caller;
  caller.AuthorityId = 888;
  caller.AuthorityName = "admin";
  caller.ParentId = 0;
  // Role 888 is inserted last as a fourth role, so each list holds at least 3 rows and fetch(1, 2)
  // can fill a page of 2.
  Insert(caller);
  // Grants 888 its own data, so the customers saved under 888 are visible to it.
  ASSERT_TRUE(orm::ReplaceMany2Many(db_, caller, "DataAuthorityId", {orm::Value(uint64_t{888})}).ok());
  using Ids = std::vector<uint64_t>;
  struct List {
    const char* name;
    std::function<Result<Ids>(int, int)> fetch;
  };
  // Reduces a page to its keys, so pages of different lists compare as plain id vectors.
  auto pick = [](const auto& rows, auto key) {
    Ids ids;
    for (const auto& r : rows) ids.push_back(key(r));
    return ids;
  };
  List lists[] = {
      {"apis", [&](int p, int n) -> Result<Ids> {
         std::vector<ms::SysApi> l;
         int64_t t = 0;
         if (auto st = system::ApiServiceApp.GetAPIInfoList(ms::SysApi{}, Info(p, n), "", false, l, t); !st.ok()) return st.error();
         return pick(l, [](const ms::SysApi& a) { return a.Model.ID; });
       }},
      {"roles", [&](int p, int n) -> Result<Ids> {
         std::vector<ms::SysAuthority> l;
         int64_t t = 0;
         if (auto st = system::AuthorityServiceApp.GetAuthorityInfoList(Info(p, n), l, t); !st.ok()) return st.error();
         return pick(l, [](const ms::SysAuthority& a) { return a.AuthorityId; });
       }},
      {"users", [&](int p, int n) -> Result<Ids> {
         auto r = service::system::UserServiceApp().GetUserInfoList(Info(p, n));
         if (!r.ok()) return r.error();
         return pick(r->first, [](const ms::SysUser& u) { return u.Model.ID; });
       }},
      {"dictionaries", [&](int p, int n) -> Result<Ids> {
         request::SysDictionarySearch s;
         s.PageInfo = Info(p, n);
         auto r = service::system::DictionaryServiceApp().GetSysDictionaryInfoList(s);
         if (!r.ok()) return r.error();
         return pick(r->List, [](const ms::SysDictionary& d) { return d.Model.ID; });
       }},
      {"dictionary entries", [&](int p, int n) -> Result<Ids> {
         request::SysDictionaryDetailSearch s;
         s.PageInfo = Info(p, n);
         auto r = service::system::DictionaryDetailServiceApp().GetSysDictionaryDetailInfoList(s);
         if (!r.ok()) return r.error();
         return pick(r->List, [](const ms::SysDictionaryDetail& d) { return d.Model.ID; });
       }},
      {"operation records", [&](int p, int n) -> Result<Ids> {
         request::SysOperationRecordSearch s;
         s.PageInfo = Info(p, n);
         auto r = service::system::OperationRecordServiceApp().GetSysOperationRecordInfoList(s);
         if (!r.ok()) return r.error();
         return pick(r->List, [](const ms::SysOperationRecord& o) { return o.Model.ID; });
       }},
      {"generation history", [&](int p, int n) -> Result<Ids> {
         std::vector<ms::response::AutoCodeHistory> l;
         int64_t t = 0;
         if (auto st = system::AutoCodeHistoryServiceApp.GetList(Info(p, n), l, t); !st.ok()) return st.error();
         return pick(l, [](const ms::response::AutoCodeHistory& h) { return h.ID; });
       }},
      {"uploaded files", [&](int p, int n) -> Result<Ids> {
         auto r = example::FileUploadAndDownloadServiceApp.GetFileRecordInfoList(Info(p, n));
         if (!r.ok()) return r.error();
         return pick(r->list, [](const me::ExaFileUploadAndDownload& f) { return f.Model.ID; });
       }},
      {"customers", [&](int p, int n) -> Result<Ids> {
         auto r = example::CustomerServiceApp.GetCustomerInfoList(888, Info(p, n));
         if (!r.ok()) return r.error();
         return pick(r->list, [](const me::ExaCustomer& c) { return c.Model.ID; });
       }},
  };
  // kMin and kMax stress the offset (page-1)*size: (2147483646 × 2147483647) is about 4.6e18,
  // which fits in int64 but would wrap in 32 bits.
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    // The reference page: page 1 of size 2 must hold exactly 2 rows.
    auto first = l.fetch(1, 2);
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_EQ(first->size(), 2u);
    // The lowest page number must read as page 1, giving the same ids in the same order.
    auto lowest = l.fetch(kMin, 2);
    ASSERT_TRUE(lowest.ok()) << lowest.error().text();
    EXPECT_EQ(*lowest, *first);
    // The largest page of the largest size lies far past the few rows, so it must come back empty
    // and not as an error.
    auto beyond = l.fetch(kMax, kMax);
    ASSERT_TRUE(beyond.ok()) << beyond.error().text();
    EXPECT_TRUE(beyond->empty());
    // Minimal and negative sizes only need to succeed; the rows they bring back are not checked.
    for (auto [p, n] : {std::pair{kMin, kMin}, std::pair{kMax, kMin}, std::pair{kMin, kMax}, std::pair{kMax, -1}}) {
      auto r = l.fetch(p, n);
      EXPECT_TRUE(r.ok()) << p << " " << n << ": " << r.error().text();
    }
  }
}

// Each test runs once per backend, named sqlite, mariadb and postgres; the two server backends
// skip when their DSN variable is unset, unless KVZ_REQUIRE_SERVERS is 1.
INSTANTIATE_TEST_SUITE_P(Databases, Paging,
                         ::testing::Values(Backend{"sqlite", orm::Kind::Sqlite, "", ""},
                                           Backend{"mariadb", orm::Kind::Mysql, "KVZ_TEST_MYSQL_DSN", "KVZ_TEST_MYSQL_DB"},
                                           Backend{"postgres", orm::Kind::Postgres, "KVZ_TEST_PG_DSN", "KVZ_TEST_PG_DB"}),
                         [](const ::testing::TestParamInfo<Backend>& i) { return i.param.name; });

}  // namespace
}  // namespace kvz
