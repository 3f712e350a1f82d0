// Dictionaries, their entries, operation records and the configuration
// write-back, on a temporary SQLite database and configuration file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "config/config.h"
#include "core/viper.h"
#include "global/config.h"
#include "service/system/sys_dictionary.h"
#include "service/system/sys_dictionary_detail.h"
#include "service/system/sys_operation_record.h"
#include "service/system/sys_system_records_fixture.h"
#include "service/system/sys_system.h"
#include "utils/atomic_file.h"
#include "utils/record/json.h"

namespace kvz::service::system {
namespace {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;
using model::system::SysOperationRecord;
using model::system::SysUser;

// Tests for dictionaries and their entries. They use the singleton services on the temporary
// database that RecordsDb sets up.
class Dictionaries : public testing::RecordsDb {
 protected:
  DictionaryService& dicts = DictionaryServiceApp();
  DictionaryDetailService& details = DictionaryDetailServiceApp();

  // Creates a dictionary through the service, then reads it back by type with the newest id first.
  // That yields the id of the row just made, even when an older deleted row has the same type.
  uint64_t Make(std::string name, std::string type, std::optional<bool> status,
                std::vector<SysDictionaryDetail> entries = {}) {
    SysDictionary d;
    d.Name = std::move(name);
    d.Type = type;
    d.Status = status;
    d.SysDictionaryDetails = std::move(entries);
    auto st = dicts.CreateSysDictionary(d);
    EXPECT_TRUE(st.ok()) << st.error().text();
    SysDictionary stored;
    EXPECT_TRUE(db_.Model<SysDictionary>().Where("type = ?", type).Order("id desc").First(stored).ok());
    return stored.Model.ID;
  }
  // Builds an entry that belongs to no dictionary. Callers either pass it to Make or set
  // SysDictionaryID themselves.
  static SysDictionaryDetail Entry(std::string label, int64_t value, std::optional<bool> status, int64_t sort) {
    SysDictionaryDetail e;
    e.Label = std::move(label);
    e.Value = value;
    e.Status = status;
    e.Sort = sort;
    return e;
  }
};

TEST_F(Dictionaries, CreateRefusesATakenTypeButNotOneOfADeletedDictionary) {
  uint64_t id = Make("性别", "gender", true, {Entry("男", 1, true, 1), Entry("女", 2, true, 2)});
  std::vector<SysDictionaryDetail> rows;
  ASSERT_TRUE(db_.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", id).Find(rows).ok());
  EXPECT_EQ(rows.size(), 2u);

  // A second dictionary with the same type and no other fields. It is refused while the first one
  // is live, and accepted once the first is deleted.
  SysDictionary again;
  again.Type = "gender";
  auto st = dicts.CreateSysDictionary(again);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), kDictionaryTypeTaken);

  SysDictionary del;
  del.Model.ID = id;
  ASSERT_TRUE(dicts.DeleteSysDictionary(del).ok());
  EXPECT_TRUE(dicts.CreateSysDictionary(again).ok());
}

TEST_F(Dictionaries, DeleteTakesTheEntriesAlongAndASecondDeleteFails) {
  uint64_t id = Make("a", "ta", true, {Entry("x", 1, true, 1), Entry("y", 2, false, 2)});
  uint64_t other = Make("b", "tb", true, {Entry("z", 3, true, 1)});
  SysDictionary del;
  del.Model.ID = id;
  ASSERT_TRUE(dicts.DeleteSysDictionary(del).ok());
  // The entries are gone from normal reads, but the unscoped count still finds both. This shows
  // the delete marks them deleted rather than removing the rows.
  EXPECT_EQ(*db_.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", id).Count(), 0);
  EXPECT_EQ(*db_.Model<SysDictionaryDetail>().Unscoped().Where("sys_dictionary_id = ?", id).Count(), 2);
  // The entries of another dictionary are untouched.
  EXPECT_EQ(*db_.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", other).Count(), 1);

  // The dictionary is already deleted, so a second delete gives the same missing error as a record
  // with ID 0.
  auto st = dicts.DeleteSysDictionary(del);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), kDictionaryMissing);
  SysDictionary none;  // no ID at all
  EXPECT_EQ(dicts.DeleteSysDictionary(none).error().text(), kDictionaryMissing);
}

// Four entries are given: sort 3, sort 1, status false and status null. Only the two enabled ones
// come back, ordered by Sort, so "a" (sort 1) comes before "c" (sort 3).
TEST_F(Dictionaries, FindMatchesTypeOrIdWithTheAskedStatusAndOnlyEnabledEntries) {
  uint64_t on = Make("on", "on", true,
                     {Entry("c", 3, true, 3), Entry("a", 1, true, 1), Entry("off", 9, false, 0), Entry("null", 8, {}, 0)});
  uint64_t off = Make("off", "off", false);
  Make("null", "null", std::nullopt);

  auto f = dicts.GetSysDictionary("on", 0, std::nullopt);
  ASSERT_TRUE(f.ok()) << f.error().text();
  ASSERT_EQ(f->SysDictionaryDetails.size(), 2u);
  EXPECT_EQ(f->SysDictionaryDetails[0].Label, "a");
  EXPECT_EQ(f->SysDictionaryDetails[1].Label, "c");

  // A disabled dictionary is not found when no status is asked for. It is found only when false is
  // asked for explicitly.
  auto missing = dicts.GetSysDictionary("off", 0, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(orm::IsNotFound(missing.error()));
  auto asked = dicts.GetSysDictionary("off", 0, false);
  ASSERT_TRUE(asked.ok());
  EXPECT_EQ(asked->Model.ID, off);

  // A dictionary whose status is null is not found under any of the three status choices.
  for (std::optional<bool> s : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}})
    EXPECT_FALSE(dicts.GetSysDictionary("null", 0, s).ok());

  // Type and id naming two dictionaries: the smaller id wins.
  uint64_t later = Make("later", "later", true);
  // The type names "later" and the id names "on". The two ids differ, and the test expects the
  // smaller one.
  auto both = dicts.GetSysDictionary("later", on, std::nullopt);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->Model.ID, std::min(on, later));
}

// Each update writes name, type, desc and status as sent, including empty values. A type held by
// another dictionary is refused.
TEST_F(Dictionaries, UpdateWritesAllFourColumnsAndGuardsTheType) {
  uint64_t id = Make("n", "t1", true, {Entry("e", 1, true, 1)});
  Make("m", "t2", true);

  SysDictionary u;
  u.Model.ID = id;
  u.Type = "t2";
  u.Name = "new";
  u.Status = true;
  // t2 belongs to the second dictionary, so the change is refused before anything is written.
  EXPECT_EQ(dicts.UpdateSysDictionary(u).error().text(), kDictionaryTypeTaken);

  // Same type: no uniqueness look-up; empty name and absent status written.
  u.Type = "t1";
  u.Name = "";
  u.Status.reset();
  u.Desc = "d";
  ASSERT_TRUE(dicts.UpdateSysDictionary(u).ok());
  SysDictionary stored;
  ASSERT_TRUE(db_.Model<SysDictionary>().Where("id = ?", id).First(stored).ok());
  EXPECT_EQ(stored.Name, "");
  EXPECT_FALSE(stored.Status.has_value());
  EXPECT_EQ(stored.Desc, "d");
  // Status is now absent, so a find without a status no longer matches this dictionary. Its entry
  // is still counted below.
  EXPECT_FALSE(dicts.GetSysDictionary("t1", 0, std::nullopt).ok());
  EXPECT_EQ(*db_.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", id).Count(), 1);

  u.Type = "t3";
  ASSERT_TRUE(dicts.UpdateSysDictionary(u).ok());
  ASSERT_TRUE(db_.Model<SysDictionary>().Where("id = ?", id).First(stored).ok());
  EXPECT_EQ(stored.Type, "t3");

  // An id that no row holds gives a not-found error instead of inserting a row.
  u.Model.ID = 9999;
  auto st = dicts.UpdateSysDictionary(u);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(orm::IsNotFound(st.error()));
}

// Five dictionaries are listed: user_status (true), gender (false), abc (null), abxc (true), and
// described (no status, desc "select desc").
TEST_F(Dictionaries, ListFiltersAndPages) {
  Make("用户状态", "user_status", true, {Entry("e", 1, true, 1)});
  Make("性别", "gender", false);
  Make("ab_c", "abc", std::nullopt);
  Make("abXc", "abxc", true);
  SysDictionary withDesc;
  withDesc.Type = "described";
  withDesc.Desc = "select desc";
  ASSERT_TRUE(dicts.CreateSysDictionary(withDesc).ok());

  struct Case {
    std::string name, type, desc;
    std::optional<bool> status;
    int page, size;
    int64_t total;
    size_t rows;
  };
  // Traces through ApplyPageRule: page 2 with size 2 skips 2 and returns 2 rows, page 3 with size
  // 2 skips 4 and returns the last one, and page 0 with size 2 skips -2, clamped to 0. The name
  // "ab_c" matches both "ab_c" and "abXc". Status true matches user_status and abxc.
  Case cases[] = {
      {"", "", "", {}, 1, 10, 5, 5},
      {"", "", "", {}, 1, 0, 5, 0},     // a page size of 0 gives no rows
      {"", "", "", {}, 1, -1, 5, 5},    // a negative size sets no limit
      {"", "", "", {}, 2, 2, 5, 2},
      {"", "", "", {}, 3, 2, 5, 1},
      {"", "", "", {}, 0, 2, 5, 2},     // no skip below page 1
      {"", "status", "", {}, 1, 10, 1, 1},
      {"ab_c", "", "", {}, 1, 10, 2, 2},  // "_" is a wildcard
      {"", "%", "", {}, 1, 10, 5, 5},
      {"", "", "", true, 1, 10, 2, 2},
      {"", "", "", false, 1, 10, 1, 1},
      {"", "", "desc", {}, 1, 10, 1, 1},
  };
  for (const auto& c : cases) {
    request::SysDictionarySearch s;
    s.SysDictionary.Name = c.name;
    s.SysDictionary.Type = c.type;
    s.SysDictionary.Desc = c.desc;
    s.SysDictionary.Status = c.status;
    s.PageInfo.Page = c.page;
    s.PageInfo.PageSize = c.size;
    auto r = dicts.GetSysDictionaryInfoList(s);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->Total, c.total) << c.name << c.type << c.desc << c.page << "/" << c.size;
    EXPECT_EQ(r->List.size(), c.rows) << c.name << c.type << c.desc << c.page << "/" << c.size;
    // The list never loads entries, even for user_status, which has one.
    for (const auto& d : r->List) EXPECT_TRUE(d.SysDictionaryDetails.empty());
  }
}

// One save call covers three cases: a record with no ID is inserted, an ID that is free is
// inserted under that ID, and an existing ID is overwritten in every column.
TEST_F(Dictionaries, EntrySaveInsertsUpdatesAndRevivesUnderItsId) {
  auto e = Entry("a", 1, true, 1);
  ASSERT_TRUE(details.UpdateSysDictionaryDetail(e).ok());  // no ID: inserted
  ASSERT_EQ(*db_.Model<SysDictionaryDetail>().Count(), 1);

  auto stored = *db_.Model<SysDictionaryDetail>().Count();
  (void)stored;
  SysDictionaryDetail first;
  ASSERT_TRUE(db_.Model<SysDictionaryDetail>().First(first).ok());
  Time created = first.Model.CreatedAt;

  // An ID that no row holds: written under that ID.
  auto under = Entry("u", 5, false, 2);
  // No dictionary has id 4. The entry is still stored with that owner.
  under.Model.ID = 77;
  under.SysDictionaryID = 4;
  ASSERT_TRUE(details.UpdateSysDictionaryDetail(under).ok());
  auto got = details.GetSysDictionaryDetail(77);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->Label, "u");
  EXPECT_EQ(got->SysDictionaryID, 4);

  // Every column written; a request without a creation time keeps it.
  auto change = Entry("b", 2, std::nullopt, 9);
  change.Model.ID = first.Model.ID;
  ASSERT_TRUE(details.UpdateSysDictionaryDetail(change).ok());
  got = details.GetSysDictionaryDetail(first.Model.ID);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Label, "b");
  EXPECT_EQ(got->Value, 2);
  EXPECT_FALSE(got->Status.has_value());
  EXPECT_EQ(got->Sort, 9);
  // The creation times are compared as nanosecond RFC 3339 text, so any change to the stored time,
  // however small, fails the test.
  EXPECT_EQ(got->Model.CreatedAt.RFC3339Nano(), created.RFC3339Nano());

  // A deleted row of that ID is overwritten and live again.
  SysDictionaryDetail del;
  del.Model.ID = 77;
  // Deletes row 77 so the next save has to write over a deleted row.
  ASSERT_TRUE(details.DeleteSysDictionaryDetail(del).ok());
  EXPECT_FALSE(details.GetSysDictionaryDetail(77).ok());
  under.Label = "back";
  ASSERT_TRUE(details.UpdateSysDictionaryDetail(under).ok());
  got = details.GetSysDictionaryDetail(77);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Label, "back");
  // There are only two rows in total, counting deleted ones. The save of 77 revived the old row
  // rather than adding a third.
  EXPECT_EQ(*db_.Model<SysDictionaryDetail>().Unscoped().Count(), 2);
}

TEST_F(Dictionaries, EntryDeleteWithoutIdIsRefused) {
  auto e = Entry("a", 1, true, 1);
  ASSERT_TRUE(details.CreateSysDictionaryDetail(e).ok());
  SysDictionaryDetail none;
  // Ensures an entry with no ID deletes nothing, so the one stored entry is still counted.
  EXPECT_FALSE(details.DeleteSysDictionaryDetail(none).ok());
  EXPECT_EQ(*db_.Model<SysDictionaryDetail>().Count(), 1);
}

// Entries are inserted with sorts 30, 10 and 20, and mixed statuses. The list comes back as a, b,
// c, ordered by Sort, and disabled or null entries are still listed.
TEST_F(Dictionaries, EntryListFiltersAndSortsBySort) {
  uint64_t id = Make("d", "d", true);
  for (auto e : {Entry("c", 3, true, 30), Entry("a", 1, false, 10), Entry("b", 2, std::nullopt, 20)}) {
    e.SysDictionaryID = static_cast<int64_t>(id);
    ASSERT_TRUE(details.CreateSysDictionaryDetail(e).ok());
  }
  auto orphan = Entry("orphan", 4, true, 0);
  orphan.SysDictionaryID = 999;  // names no dictionary: listed all the same
  ASSERT_TRUE(details.CreateSysDictionaryDetail(orphan).ok());

  request::SysDictionaryDetailSearch s;
  s.SysDictionaryDetail.SysDictionaryID = static_cast<int64_t>(id);
  s.PageInfo = {1, 10, ""};
  auto r = details.GetSysDictionaryDetailInfoList(s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Total, 3);
  ASSERT_EQ(r->List.size(), 3u);
  EXPECT_EQ(r->List[0].Label, "a");
  EXPECT_EQ(r->List[1].Label, "b");
  EXPECT_EQ(r->List[2].Label, "c");

  request::SysDictionaryDetailSearch all;
  all.PageInfo = {1, 10, ""};
  // With no dictionary filter, the orphan makes four. Value 2 matches only "b". Status true
  // matches "c" and the orphan. The label "rph" matches "orphan" by containment. Value 0 and an
  // absent status are not used as filters.
  EXPECT_EQ(details.GetSysDictionaryDetailInfoList(all)->Total, 4);
  all.SysDictionaryDetail.Value = 2;
  EXPECT_EQ(details.GetSysDictionaryDetailInfoList(all)->Total, 1);
  all.SysDictionaryDetail.Value = 0;
  all.SysDictionaryDetail.Status = true;
  EXPECT_EQ(details.GetSysDictionaryDetailInfoList(all)->Total, 2);
  all.SysDictionaryDetail.Status.reset();
  all.SysDictionaryDetail.Label = "rph";
  EXPECT_EQ(details.GetSysDictionaryDetailInfoList(all)->Total, 1);
  // Seen by the entry list, never by a find of a dictionary.
  EXPECT_FALSE(dicts.GetSysDictionary("", 999, std::nullopt).ok());
}

// Tests for operation records. They use the singleton service and helpers that insert through the
// service and build searches.
class OperationRecords : public testing::RecordsDb {
 protected:
  OperationRecordService& svc = OperationRecordServiceApp();
  void Add(std::string method, std::string path, int64_t status, int64_t user) {
    SysOperationRecord r;
    r.Method = std::move(method);
    r.Path = std::move(path);
    r.Status = status;
    r.UserID = user;
    auto st = svc.CreateSysOperationRecord(r);
    ASSERT_TRUE(st.ok()) << st.error().text();
  }
  // Page 1 with size 10 holds every row the tests insert.
  request::SysOperationRecordSearch Search(std::string method, std::string path, int64_t status, int page = 1,
                                           int size = 10) {
    request::SysOperationRecordSearch s;
    s.SysOperationRecord.Method = std::move(method);
    s.SysOperationRecord.Path = std::move(path);
    s.SysOperationRecord.Status = status;
    s.PageInfo.Page = page;
    s.PageInfo.PageSize = size;
    return s;
  }
};

TEST_F(OperationRecords, CreateMasksSecretsAndRefusesATakenId) {
  SysOperationRecord r;
  // Keys named password, newPassword and a nested signing-key are masked at any depth. The
  // username stays as it is.
  r.Body = R"({"username":"a","password":"p","newPassword":"q","nested":{"signing-key":"k"}})";
  r.Resp = "not json password=x";
  ASSERT_TRUE(svc.CreateSysOperationRecord(r).ok());
  SysOperationRecord stored;
  ASSERT_TRUE(db_.Model<SysOperationRecord>().First(stored).ok());
  EXPECT_EQ(stored.Body, R"({"username":"a","password":"******","newPassword":"******","nested":{"signing-key":"******"}})");
  // A response that is not JSON is stored as it is, even though it contains password=.
  EXPECT_EQ(stored.Resp, "not json password=x");

  SysOperationRecord dup;
  dup.Model.ID = stored.Model.ID;
  // Ensures inserting again with the id of a stored row fails, so a duplicate row cannot be stored
  // under that id.
  EXPECT_FALSE(svc.CreateSysOperationRecord(dup).ok());
}

TEST_F(OperationRecords, ListFiltersNewestFirstWithLiveUsers) {
  SysUser alice;
  alice.Username = "alice";
  ASSERT_TRUE(db_.Create(alice).ok());
  SysUser gone;
  gone.Username = "gone";
  ASSERT_TRUE(db_.Create(gone).ok());
  // Gone is deleted before the records are added, so the preload has to skip a deleted user.
  ASSERT_TRUE(db_.Model<SysUser>().Where("id = ?", gone.Model.ID).Delete().ok());

  Add("POST", "/api/user/register", 200, static_cast<int64_t>(alice.Model.ID));
  Add("DELETE", "/api/user/deleteUser", 200, static_cast<int64_t>(gone.Model.ID));
  Add("POST", "/api/menu/addBaseMenu", 500, 0);
  Add("PUT", "/api/api/updateApi", 200, 42);

  struct Case {
    std::string method, path;
    int64_t status;
    int page, size;
    int64_t total;
    size_t rows;
  };
  // There are four records, two with POST and two paths that contain "user". Page 2 with size 3
  // skips 3 and leaves 1 row. Size 0 gives no rows but Total is still 4. Size -1 lists all of
  // them.
  Case cases[] = {
      {"", "", 0, 1, 10, 4, 4},    {"POST", "", 0, 1, 10, 2, 2}, {"", "user", 0, 1, 10, 2, 2},
      {"", "%", 0, 1, 10, 4, 4},   {"", "", 500, 1, 10, 1, 1},   {"", "", 0, 0, 0, 4, 0},
      {"", "", 0, 2, 3, 4, 1},     {"", "", 0, 1, -1, 4, 4},     {"GET", "", 0, 1, 10, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = svc.GetSysOperationRecordInfoList(Search(c.method, c.path, c.status, c.page, c.size));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->Total, c.total) << c.method << c.path << c.status;
    EXPECT_EQ(r->List.size(), c.rows) << c.method << c.path << c.status << " " << c.page << "/" << c.size;
  }
  auto all = svc.GetSysOperationRecordInfoList(Search("", "", 0));
  ASSERT_EQ(all->List.size(), 4u);
  // Rows run newest id first: updateApi with user 42, addBaseMenu with user 0, deleteUser with the
  // deleted user, then register with alice.
  EXPECT_EQ(all->List[0].Path, "/api/api/updateApi");  // newest first
  EXPECT_EQ(all->List[0].User.Model.ID, 0u);           // no such user
  EXPECT_EQ(all->List[2].User.Model.ID, 0u);           // a deleted user
  EXPECT_EQ(all->List[3].User.Username, "alice");

  // A single find by id returns the record without its user, unlike the list.
  auto one = svc.GetSysOperationRecord(all->List[3].Model.ID);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->User.Username, "");  // the find does not load the user
}

TEST_F(OperationRecords, DeletesByIdsAndOne) {
  for (int i = 0; i < 4; ++i) Add("POST", "/p" + std::to_string(i), 200, 0);
  std::vector<SysOperationRecord> rows;
  ASSERT_TRUE(db_.Model<SysOperationRecord>().Order("id").Find(rows).ok());

  // An empty id list succeeds and deletes nothing.
  EXPECT_TRUE(svc.DeleteSysOperationRecordByIds({}).ok());
  EXPECT_EQ(*db_.Model<SysOperationRecord>().Count(), 4);
  request::IdsReq ids;
  // Id 12345 matches no row. The call still succeeds and deletes only the two listed ids that
  // exist.
  ids.Ids = {static_cast<int64_t>(rows[0].Model.ID), static_cast<int64_t>(rows[1].Model.ID), 12345};
  EXPECT_TRUE(svc.DeleteSysOperationRecordByIds(ids).ok());
  EXPECT_EQ(*db_.Model<SysOperationRecord>().Count(), 2);

  SysOperationRecord none;
  // A record with ID 0 is refused, so no delete without a condition runs.
  EXPECT_FALSE(svc.DeleteSysOperationRecord(none).ok());
  EXPECT_EQ(*db_.Model<SysOperationRecord>().Count(), 2);
  EXPECT_TRUE(svc.DeleteSysOperationRecord(rows[2]).ok());
  // The service checks only that the statement ran, not how many rows it changed. So a repeat
  // delete still reports success.
  EXPECT_TRUE(svc.DeleteSysOperationRecord(rows[2]).ok());  // already deleted: nothing changes
  EXPECT_EQ(*db_.Model<SysOperationRecord>().Count(), 1);
  EXPECT_FALSE(svc.GetSysOperationRecord(rows[2].Model.ID).ok());
  EXPECT_TRUE(svc.GetSysOperationRecord(rows[3].Model.ID).ok());
}

// ---- configuration ----

std::string Slurp(const std::string& p) {
  // Reads the whole file as raw text, so tests can search it for the mask or compare it byte for
  // byte.
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Tests the configuration write-back on a YAML file in a fresh temporary directory. That file is
// loaded into the global viper file and published as the live record.
class SystemConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = "/tmp/kvz-syscfg-XXXXXX";
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir_ = t;
    path_ = dir_ + "/config.yaml";
    // Each secret has its own value so each can be traced. The redis password and the second
    // db-list password are empty, and pgsql is left out, so the masking of empty secrets can be
    // checked.
    std::ofstream(path_) << "jwt:\n  signing-key: sign-secret\n  issuer: me\n"
                            "redis:\n  addr: 127.0.0.1:6379\n  password: ''\n"
                            "email:\n  secret: mail-secret\n"
                            "system:\n  addr: 8888\n  router-prefix: /api\n  db-type: mysql\n  inited: true\n"
                            "  default-password: init-pass\n"
                            "mysql:\n  db-name: db\n  password: my-pass\n"
                            "sqlite:\n  password: lite-pass\n"
                            "db-list:\n  - alias-name: one\n    password: one-pass\n  - alias-name: two\n    password: ''\n"
                            "qiniu:\n  access-key: qak\n  secret-key: qsk\n"
                            "aliyun-oss:\n  access-key-id: aid\n  access-key-secret: asec\n"
                            "hua-wei-obs:\n  access-key: hak\n  secret-key: hsk\n"
                            "tencent-cos:\n  secret-id: tid\n  secret-key: tsk\n"
                            "aws-s3:\n  secret-id: sid\n  secret-key: ssk\n";
    vp_ = std::make_shared<core::ViperFile>(path_);
    ASSERT_TRUE(vp_->ReadInConfig().ok());
    config::Server cfg;
    ASSERT_TRUE(core::DecodeConfig(vp_->Settings(), cfg).ok());
    global::SetVP(vp_);
    // The record is published while the writer lock is held, which is also how SetSystemConfig
    // publishes.
    auto lock = global::LockConfigWriter();
    global::PublishConfig(std::make_shared<const config::Server>(cfg));
  }
  // Clears the viper file and publishes an empty record, then releases the lock before deleting
  // the directory.
  void TearDown() override {
    global::SetVP(nullptr);
    auto lock = global::LockConfigWriter();
    global::PublishConfig(std::make_shared<const config::Server>());
    lock.unlock();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Decodes the file straight from YAML, so the checks see what was written rather than the live
  // record.
  config::Server FileRecord() {
    config::Server cfg;
    EXPECT_TRUE(core::DecodeConfig(YAML::LoadFile(path_), cfg).ok());
    return cfg;
  }
  std::string dir_, path_;
  std::shared_ptr<core::ViperFile> vp_;
  SystemConfigService& svc = SystemConfigServiceApp();
};

// Every non-empty secret reads as the mask, including the first db-list password. Empty secrets,
// access keys, ids and the issuer come back as stored.
TEST_F(SystemConfig, ReadMasksEverySecretButLeavesEmptyOnesAndIdentifiers) {
  auto c = svc.GetSystemConfig().Config;
  const std::string m = "******";
  for (const std::string* s : {&c.JWT.SigningKey, &c.Email.Secret, &c.Mysql.Password, &c.Sqlite.Password,
                               &c.DBList.at(0).Password, &c.Qiniu.SecretKey, &c.AliyunOSS.AccessKeySecret,
                               &c.HuaWeiObs.SecretKey, &c.TencentCOS.SecretKey, &c.AwsS3.SecretKey})
    EXPECT_EQ(*s, m);
  EXPECT_EQ(c.Redis.Password, "");
  EXPECT_EQ(c.Pgsql.Password, "");
  EXPECT_EQ(c.DBList.at(1).Password, "");
  EXPECT_EQ(c.Qiniu.AccessKey, "qak");
  EXPECT_EQ(c.AliyunOSS.AccessKeyId, "aid");
  EXPECT_EQ(c.TencentCOS.SecretID, "tid");
  EXPECT_EQ(c.JWT.Issuer, "me");
  // The live record itself keeps its secrets.
  EXPECT_EQ(global::KVZ_CONFIG()->JWT.SigningKey, "sign-secret");
}

// A masked read sent back with one change restores every stored secret. The file ends with no mask
// text and the live record shows the change.
TEST_F(SystemConfig, AReadSentBackRewritesTheSameSecrets) {
  auto sys = svc.GetSystemConfig();
  sys.Config.JWT.Issuer = "you";
  ASSERT_TRUE(svc.SetSystemConfig(record::Marshal(sys)).ok());
  auto f = FileRecord();
  EXPECT_EQ(f.JWT.Issuer, "you");
  EXPECT_EQ(f.JWT.SigningKey, "sign-secret");
  EXPECT_EQ(f.Email.Secret, "mail-secret");
  EXPECT_EQ(f.Mysql.Password, "my-pass");
  EXPECT_EQ(f.Sqlite.Password, "lite-pass");
  EXPECT_EQ(f.DBList.at(0).Password, "one-pass");
  EXPECT_EQ(f.AwsS3.SecretKey, "ssk");
  EXPECT_EQ(f.AliyunOSS.AccessKeySecret, "asec");
  EXPECT_EQ(Slurp(path_).find("******"), std::string::npos);
  EXPECT_EQ(global::KVZ_CONFIG()->JWT.Issuer, "you");
}

// A default System carries empty values for every field it does not set. The issuer is sent as
// empty and ends empty, and so do the sqlite and S3 secrets.
TEST_F(SystemConfig, MasksResolveAgainstTheLiveRecordAndOtherValuesAreWrittenAsSent) {
  model::system::System sys;
  sys.Config.System.Addr = 9999;
  sys.Config.JWT.SigningKey = "******";
  sys.Config.Email.Secret = "";              // clears the secret
  sys.Config.Mysql.Password = "changed";
  config::SpecializedDB known, unknown;
  known.AliasName = "one";
  known.Password = "******";
  unknown.AliasName = "three";
  unknown.Password = "******";
  sys.Config.DBList = {known, unknown};
  ASSERT_TRUE(svc.SetSystemConfig(record::Marshal(sys)).ok());
  auto f = FileRecord();
  EXPECT_EQ(f.System.Addr, 9999);
  EXPECT_EQ(f.JWT.SigningKey, "sign-secret");
  EXPECT_EQ(f.Email.Secret, "");
  EXPECT_EQ(f.Mysql.Password, "changed");
  EXPECT_EQ(f.Sqlite.Password, "");  // absent is not the mask
  EXPECT_EQ(f.AwsS3.SecretKey, "");
  ASSERT_EQ(f.DBList.size(), 2u);
  EXPECT_EQ(f.DBList[0].Password, "one-pass");
  // The alias "three" has no live entry, so its masked password becomes empty.
  EXPECT_EQ(f.DBList[1].Password, "");
  EXPECT_EQ(f.JWT.Issuer, "");

  // A second write right after sees the secrets of the first.
  model::system::System again;
  // This mask resolves to "changed" only because the first write published its record at once.
  again.Config.Mysql.Password = "******";
  again.Config.JWT.SigningKey = "******";
  ASSERT_TRUE(svc.SetSystemConfig(record::Marshal(again)).ok());
  f = FileRecord();
  EXPECT_EQ(f.Mysql.Password, "changed");
  EXPECT_EQ(f.JWT.SigningKey, "sign-secret");
}

// A body that leaves sections or keys out keeps their stored values: the
// signing key, the database section and the set-up state survive a write
// that only meant to change one setting.
TEST_F(SystemConfig, WhatABodyLeavesOutKeepsItsStoredValue) {
  // Three bodies each change only the address: one leaves keys out, one uses other letter case,
  // and one sends null sections. Each must leave every other stored value as it was.
  struct Case {
    const char* what;
    const char* body;
  } cases[] = {
      {"only system, without inited or db-type", R"({"config":{"system":{"addr":7777}}})"},
      {"sections named in other letter case", R"({"config":{"SYSTEM":{"ADDR":7777},"Jwt":{"issuer":"me"}}})"},
      {"null sections", R"({"config":{"system":{"addr":7777},"jwt":null,"mysql":null,"db-list":null}})"},
  };
  // Each case starts from the fixture's file.
  auto fresh = [this] {
    // TearDown and SetUp run in that order, so the earlier case's directory and record are
    // replaced by new ones.
    TearDown();
    SetUp();
  };
  for (const auto& c : cases) {
    fresh();
    ASSERT_TRUE(svc.SetSystemConfig(c.body).ok()) << c.what;
    auto f = FileRecord();
    EXPECT_EQ(f.System.Addr, 7777) << c.what;
    EXPECT_EQ(f.System.RouterPrefix, "/api") << c.what;
    EXPECT_EQ(f.System.DbType, "mysql") << c.what;
    EXPECT_TRUE(f.System.Inited) << c.what;
    EXPECT_EQ(f.System.DefaultPassword, "init-pass") << c.what;
    EXPECT_EQ(f.JWT.SigningKey, "sign-secret") << c.what;
    EXPECT_EQ(f.JWT.Issuer, "me") << c.what;
    EXPECT_EQ(f.Mysql.Dbname, "db") << c.what;
    EXPECT_EQ(f.Mysql.Password, "my-pass") << c.what;
    EXPECT_EQ(f.Email.Secret, "mail-secret") << c.what;
    ASSERT_EQ(f.DBList.size(), 2u) << c.what;
    EXPECT_EQ(f.DBList[0].Password, "one-pass") << c.what;
    EXPECT_EQ(f.AwsS3.SecretKey, "ssk") << c.what;
    EXPECT_EQ(global::KVZ_CONFIG()->JWT.SigningKey, "sign-secret") << c.what;
  }
  // Starts again from the stored file before checking that sent values still take effect.
  fresh();
  // Sent values still win, an empty text still clears, and a list that is
  // sent replaces the stored one.
  ASSERT_TRUE(svc.SetSystemConfig(
                     R"({"config":{"email":{"secret":""},"mysql":{"db-name":"other"},"db-list":[{"alias-name":"one","password":"******"}]}})")
                  .ok());
  auto f = FileRecord();
  EXPECT_EQ(f.Email.Secret, "");
  EXPECT_EQ(f.Mysql.Dbname, "other");
  EXPECT_EQ(f.Mysql.Password, "my-pass");
  ASSERT_EQ(f.DBList.size(), 1u);
  EXPECT_EQ(f.DBList[0].Password, "one-pass");
  // A body that does not decode writes nothing.
  const std::string before = Slurp(path_);
  // A text address and an empty body both fail to decode. The byte-for-byte comparison shows the
  // file was not touched.
  EXPECT_FALSE(svc.SetSystemConfig(R"({"config":{"system":{"addr":"x"}}})").ok());
  EXPECT_FALSE(svc.SetSystemConfig("").ok());
  EXPECT_EQ(Slurp(path_), before);
}

// The initial password of the seeded administrator and of password resets
// is a secret like the others.
TEST_F(SystemConfig, TheDefaultPasswordIsMaskedAndItsMaskKeepsIt) {
  // The default password reads as the mask and is put back from the live value when the record is
  // sent back.
  auto sys = svc.GetSystemConfig();
  EXPECT_EQ(sys.Config.System.DefaultPassword, "******");
  sys.Config.System.Addr = 1234;
  ASSERT_TRUE(svc.SetSystemConfig(record::Marshal(sys)).ok());
  EXPECT_EQ(FileRecord().System.DefaultPassword, "init-pass");
  EXPECT_EQ(FileRecord().System.Addr, 1234);
  EXPECT_EQ(Slurp(path_).find("******"), std::string::npos);
}

// Parallel writes never mix: the file and the live record end as exactly
// one request's record, every section of it, and no temporary file stays.
TEST_F(SystemConfig, ParallelWritesAreEachAppliedWholeOrNotAtAll) {
  // Eight threads with five rounds each make 40 writes. Each body uses one number n, from 1 to
  // 705, for the address, issuer, db-name and captcha key-long.
  constexpr int kThreads = 8, kRounds = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int id = t * 100 + r + 1;
        const std::string n = std::to_string(id);
        std::string body = R"({"config":{"system":{"addr":)" + n + R"(},"jwt":{"issuer":"w)" + n +
                           R"("},"mysql":{"db-name":"db)" + n + R"(","password":"******"},"captcha":{"key-long":)" +
                           n + "}}}";
        if (!svc.SetSystemConfig(body).ok()) ++failed;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  // The issuer, db-name and key-long are all derived from the final address. They can only match
  // if one body was applied whole.
  auto f = FileRecord();
  const std::string n = std::to_string(f.System.Addr);
  EXPECT_EQ(f.JWT.Issuer, "w" + n);
  EXPECT_EQ(f.Mysql.Dbname, "db" + n);
  EXPECT_EQ(f.Captcha.KeyLong, f.System.Addr);
  // Every body sent the mysql password as the mask, so each write resolved it back to the stored
  // password.
  EXPECT_EQ(f.Mysql.Password, "my-pass");
  EXPECT_EQ(f.JWT.SigningKey, "sign-secret");
  auto live = global::KVZ_CONFIG();
  EXPECT_EQ(live->System.Addr, f.System.Addr);
  EXPECT_EQ(live->JWT.Issuer, f.JWT.Issuer);
  // A count of 0 means no temporary file was left next to the configuration.
  EXPECT_EQ(utils::RemoveStaleTemporaries(path_), 0);
}

// The write fails once the directory is removed. The live record keeps issuer "me" because
// publishing comes only after a successful write.
TEST_F(SystemConfig, AFailedWriteIsReportedAndLeavesTheLiveRecord) {
  model::system::System sys;
  sys.Config.JWT.Issuer = "x";
  // The file's directory is gone: the write cannot happen.
  std::system(("rm -rf '" + dir_ + "'").c_str());
  EXPECT_FALSE(svc.SetSystemConfig(record::Marshal(sys)).ok());
  EXPECT_EQ(global::KVZ_CONFIG()->JWT.Issuer, "me");
  // Without a viper file, SetSystemConfig returns before decoding the body.
  global::SetVP(nullptr);
  EXPECT_FALSE(svc.SetSystemConfig(record::Marshal(sys)).ok());
}

// Reads the real host without a fixture, so only ranges and consistency are checked, not exact
// figures.
TEST(ServerInfo, ReportsProcessorsMemoryAndDisk) {
  auto r = SystemConfigServiceApp().GetServerInfo();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Os.Platform, "linux");
  EXPECT_GE(r->Os.NumCpu, 1);
  EXPECT_GE(r->Os.NumTasks, 1);
  EXPECT_FALSE(r->Os.Compiler.empty());
  EXPECT_FALSE(r->Cpu.Cpus.empty());
  EXPECT_GE(r->Cpu.Cores, 1);
  EXPECT_GT(r->Ram.TotalMB, 0);
  EXPECT_LE(r->Ram.UsedMB, r->Ram.TotalMB);
  EXPECT_GT(r->Disk.TotalMB, 0);
  // Gigabytes are whole mebibyte counts divided by 1024. For example, 2047 MB reports 1 GB.
  EXPECT_EQ(r->Disk.TotalGB, r->Disk.TotalMB / 1024);
}

}  // namespace
}  // namespace kvz::service::system
