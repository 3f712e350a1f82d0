// The API entity end to end on a SQLite file.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <sqlite3.h>

#include "model/system/ent/client.h"

namespace kvz::ent {
namespace {

// Each test gets its own SQLite file, named by pid and test name. The file is opened with foreign
// keys on and the schema is created, and TearDown closes and deletes it.
class SysApisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("ent_sysapis_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    std::filesystem::remove(path_);
    auto c = Open("sqlite3", "file:" + path_.string() + "?_fk=1");
    ASSERT_TRUE(c.ok()) << c.error().text();
    client_ = *c;
    // The schema must exist before any builder touches the table.
    ASSERT_TRUE(client_->Schema.Create({}).ok());
  }
  void TearDown() override {
    (void)client_->Close();
    std::filesystem::remove(path_);
  }
  // Save-with-X variants throw on failure instead of returning an error. The default method
  // matches the schema default seen in CreateFillsDefaults.
  std::shared_ptr<SysApis> Add(std::string path, std::string method = "POST") {
    return client_->SysApis.Create().SetPath(std::move(path)).SetMethod(std::move(method)).SaveX({});
  }

  std::filesystem::path path_;
  std::shared_ptr<Client> client_;
};

TEST_F(SysApisTest, CreateFillsDefaults) {
  auto before = kvz::Time::Now();
  // Saving with no fields set still gives an id above 0, method POST, and creation and update
  // times no earlier than before. Every other nullable field stays unset.
  auto r = client_->SysApis.Create().Save({});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& a = **r;
  EXPECT_GT(a.ID, 0);
  EXPECT_EQ(a.Method, "POST");
  ASSERT_TRUE(a.CreatedAt && a.UpdatedAt);
  EXPECT_GE(*a.CreatedAt, before);
  EXPECT_FALSE(a.Path || a.Description || a.APIGroup || a.DeletedAt);
  auto back = client_->SysApis.GetX({}, a.ID);
  EXPECT_EQ(back->Method, "POST");
  EXPECT_EQ(back->CreatedAt, a.CreatedAt);
  EXPECT_FALSE(back->Path);

  // An explicit empty string is kept and not replaced by the default. SetNillableMethod with
  // nullopt leaves the field unset, so the default still applies.
  auto empty = client_->SysApis.Create().SetMethod("").SaveX({});
  EXPECT_EQ(empty->Method, "");
  auto keep = client_->SysApis.Create().SetNillableMethod(std::nullopt).SaveX({});
  EXPECT_EQ(keep->Method, "POST");
}

TEST_F(SysApisTest, IdValidatorAndConstraint) {
  // Ids 0 and -3 are rejected by the validator before any insert, so the count below stays 0. The
  // error carries a cause.
  for (int64_t bad : {0, -3}) {
    auto r = client_->SysApis.Create().SetID(bad).Save({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "ent: validator failed for field \"SysApis.id\": value out of range");
    EXPECT_TRUE(IsValidationError(r.error()));
    ASSERT_NE(r.error().cause(), nullptr);
  }
  EXPECT_EQ(client_->SysApis.Query().CountX({}), 0);
  ASSERT_TRUE(client_->SysApis.Create().SetID(7).Save({}).ok());
  // A repeated id reaches the database and comes back as a constraint error that carries SQLite's
  // message.
  auto dup = client_->SysApis.Create().SetID(7).Save({});
  ASSERT_FALSE(dup.ok());
  EXPECT_TRUE(IsConstraintError(dup.error()));
  EXPECT_EQ(dup.error().text(), "ent: constraint failed: UNIQUE constraint failed: sys_apis.id");
}

TEST_F(SysApisTest, TextAndJsonForms) {
  SysApis a;
  a.ID = 5;
  a.Path = "/api/x";
  // Unset fields print as empty slots between commas in String, and as null in JSON.
  EXPECT_EQ(a.String(), "SysApis(id=5, , , , path=/api/x, , , )");
  EXPECT_EQ(a.MarshalJSON(),
            R"({"id":5,"created_at":null,"updated_at":null,"deleted_at":null,"path":"/api/x","description":null,"api_group":null,"method":null})");
  a.CreatedAt = kvz::Time::FromCivil(2024, 3, 5, 9, 7, 2, 500000000, 3600);
  a.Description = "<b>";
  EXPECT_EQ(a.String(), "SysApis(id=5, created_at=Tue Mar  5 09:07:02 2024, , , path=/api/x, description=<b>, , )");
  EXPECT_NE(a.MarshalJSON().find(R"("created_at":"2024-03-05T09:07:02.5+01:00")"), std::string::npos);
  EXPECT_NE(a.MarshalJSON().find(R"("description":"\u003cb\u003e")"), std::string::npos);
}

TEST_F(SysApisTest, CountByPathAndMethod) {
  // The lambda builds a fresh query each call. The GET row fails MethodEQ, and nothing filters on
  // deleted_at.
  auto count = [&] {
    return client_->SysApis.Query().Where(sysapis::PathEQ("/r/a"), sysapis::MethodEQ("POST")).Count({});
  };
  EXPECT_EQ(*count(), 0);
  Add("/r/a");
  Add("/r/a", "GET");
  client_->SysApis.Create().SetPath("/r/a").SetDeletedAt(kvz::Time::Now()).SaveX({});
  EXPECT_EQ(*count(), 2);  // soft-deleted rows count too
}

// Rows whose times were written in different zone offsets, by the store and
// by another client of the file, are compared and sorted by the instant they
// name, not by their texts.
TEST_F(SysApisTest, TimePredicatesCompareInstants) {
  // Builds a 2024-03-01 time; the last argument is the offset in seconds.
  auto at = [](int h, int m, int s, int32_t ns, int32_t off) { return kvz::Time::FromCivil(2024, 3, 1, h, m, s, ns, off); };
  client_->SysApis.Create().SetPath("/plus1").SetCreatedAt(at(10, 0, 0, 0, 3600)).SaveX({});        // 09:00:00Z
  client_->SysApis.Create().SetPath("/utc").SetCreatedAt(at(9, 30, 0, 0, 0)).SaveX({});             // 09:30:00Z
  client_->SysApis.Create().SetPath("/minus5").SetCreatedAt(at(4, 20, 0, 0, -5 * 3600)).SaveX({});  // 09:20:00Z
  client_->SysApis.Create().SetPath("/frac").SetCreatedAt(at(9, 15, 0, 500000000, 0)).SaveX({});   // 09:15:00.5Z
  // Another writer's forms: "T" with +09:00, no offset (UTC), Unix seconds (09:15:00Z).
  sqlite3* db = nullptr;
  // A raw sqlite3 handle writes text and integer forms the store itself did not write. 1709284500
  // is 09:15:00Z.
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO sys_apis (path, created_at) VALUES ('/tokyo', '2024-03-01T18:10:00+09:00'), "
                         "('/bare', '2024-03-01 09:16:00'), ('/unix', 1709284500)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const kvz::Time pivot = at(9, 15, 0, 0, 0);
  const kvz::Time pivot_plus5 = pivot.In(5 * 3600);  // the same instant shown as 14:15+05:00
  using V = std::vector<std::string>;
  auto paths = [&](predicate::SysApis p) {
    return client_->SysApis.Query().Where(std::move(p)).Order(Asc({"path"})).Select("path").StringsX({});
  };
  // Instants are plus1 09:00, tokyo 09:10, unix 09:15, frac 09:15:00.5, bare 09:16, minus5 09:20
  // and utc 09:30. unix equals the pivot, so GT leaves it out and GTE below takes it in.
  EXPECT_EQ(paths(sysapis::CreatedAtGT(pivot)), (V{"/bare", "/frac", "/minus5", "/utc"}));
  EXPECT_EQ(paths(sysapis::CreatedAtGTE(pivot_plus5)), (V{"/bare", "/frac", "/minus5", "/unix", "/utc"}));
  EXPECT_EQ(paths(sysapis::CreatedAtLT(pivot_plus5)), (V{"/plus1", "/tokyo"}));
  EXPECT_EQ(paths(sysapis::CreatedAtLTE(pivot)), (V{"/plus1", "/tokyo", "/unix"}));
  EXPECT_EQ(paths(sysapis::CreatedAtEQ(at(9, 0, 0, 0, 0))), (V{"/plus1"}));
  // Only unix names the pivot instant, so 6 of the 7 rows remain.
  EXPECT_EQ(paths(sysapis::CreatedAtNEQ(pivot_plus5)).size(), 6u);
  // 10:30+01:00 is utc's 09:30Z, and 09:10 is tokyo's instant.
  EXPECT_EQ(paths(sysapis::CreatedAtIn({at(10, 30, 0, 0, 3600), at(9, 10, 0, 0, 0)})), (V{"/tokyo", "/utc"}));

  // Ordering, both ways, and the latest and earliest instants.
  V ascending{"/plus1", "/tokyo", "/unix", "/frac", "/bare", "/minus5", "/utc"};
  EXPECT_EQ(client_->SysApis.Query().Order(Asc({"created_at"})).Select("path").StringsX({}), ascending);
  V descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(client_->SysApis.Query().Order(Desc({"created_at"})).Select("path").StringsX({}), descending);
  // Max and Min return the normalised UTC text, not the stored text: plus1 is stored as
  // 10:00+01:00 but reads here as 09:00+00:00.
  EXPECT_EQ(client_->SysApis.Query().Aggregate(Max("created_at")).StringX({}), "2024-03-01 09:30:00+00:00");
  EXPECT_EQ(client_->SysApis.Query().Aggregate(Min("created_at")).StringX({}), "2024-03-01 09:00:00+00:00");

  // Updates and deletes select their rows the same way.
  EXPECT_EQ(client_->SysApis.Update().Where(sysapis::CreatedAtLT(pivot)).SetDescription("early").SaveX({}), 2);
  EXPECT_EQ(client_->SysApis.Delete().Where(sysapis::CreatedAtGT(at(9, 16, 0, 0, 0))).ExecX({}), 2);

  // What is stored keeps the form it was written in, offset included.
  auto plus1 = client_->SysApis.Query().Where(sysapis::PathEQ("/plus1")).OnlyX({});
  EXPECT_EQ(plus1->CreatedAt->Offset(), 3600);
  EXPECT_EQ(plus1->CreatedAt->SQLite(), "2024-03-01 10:00:00+01:00");
}

// Get reads what Query().Where(ID(id)).Only() reads, with the same
// statement, and runs as that query whenever an interceptor is registered.
TEST_F(SysApisTest, GetIsTheQueryByID) {
  std::vector<std::string> lines;
  // This client shares the driver, and its debug log records one line per statement it runs.
  // Writes through client_ are not logged.
  auto logged = NewClient({Driver(client_->config.driver), [&](Config& c) {
                             c.debug = true;
                             c.log = [&](const std::string& l) { lines.push_back(l); };
                           }});
  auto a = client_->SysApis.Create()
               .SetPath("/a")
               .SetMethod("GET")
               .SetCreatedAt(kvz::Time::FromCivil(2024, 3, 1, 10, 0, 0, 250000000, 3600))
               .SaveX({});  // description, group and deleted_at stay NULL
  auto got = logged->SysApis.Get({}, a->ID);
  auto queried = logged->SysApis.Query().Where(sysapis::ID(a->ID)).Only({});
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_TRUE(queried.ok()) << queried.error().text();
  EXPECT_EQ((*got)->MarshalJSON(), (*queried)->MarshalJSON());
  EXPECT_EQ((*got)->CreatedAt->Offset(), 3600);
  EXPECT_FALSE((*got)->Description.has_value());
  // Two identical lines show that Get and the ID query issued the same statement.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(logged->SysApis.Get({}, a->ID + 1).error().text(), "ent: sys_apis not found");

  std::vector<std::string> ops;
  auto intercepted = NewClient({Driver(client_->config.driver)});
  // The traverse interceptor reads the running query's Op from the context. Get reaching it as
  // Only shows that it ran as the query.
  intercepted->Intercept({TraverseFunc([&](const Context& ctx, const std::any&) {
    ops.push_back(QueryFromContext(ctx)->Op);
    return Ok();
  })});
  ASSERT_TRUE(intercepted->SysApis.Get({}, a->ID).ok());
  EXPECT_EQ(ops, std::vector<std::string>{"Only"});
}

TEST_F(SysApisTest, NotFoundAndNotSingular) {
  auto first = client_->SysApis.Query().First({});
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), "ent: sys_apis not found");
  EXPECT_TRUE(IsNotFound(first.error()));
  // On an empty table FirstX returns nullptr instead of throwing, and FirstIDX returns 0.
  EXPECT_EQ(client_->SysApis.Query().FirstX({}), nullptr);
  EXPECT_EQ(client_->SysApis.Query().FirstIDX({}), 0);
  EXPECT_FALSE(*client_->SysApis.Query().Exist({}));
  EXPECT_EQ(client_->SysApis.Get({}, 99).error().text(), "ent: sys_apis not found");
  Add("/a");
  Add("/b");
  auto only = client_->SysApis.Query().Only({});
  ASSERT_FALSE(only.ok());
  EXPECT_EQ(only.error().text(), "ent: sys_apis not singular");
  EXPECT_THROW(client_->SysApis.Query().OnlyX({}), Exception);
  EXPECT_TRUE(*client_->SysApis.Query().Exist({}));
  // Reusing q after First shows that First sets the limit on the builder itself, so All returns
  // one row.
  auto q = client_->SysApis.Query();
  ASSERT_TRUE(q.First({}).ok());
  EXPECT_EQ(q.All({})->size(), 1u);  // First left the limit at 1
}

TEST_F(SysApisTest, SelectGroupByAndReaders) {
  Add("/a", "GET");
  Add("/b", "GET");
  Add("/c", "POST");
  auto paths = client_->SysApis.Query().Order(Asc({sysapis::FieldPath.data()})).Select("path").Strings({});
  ASSERT_TRUE(paths.ok()) << paths.error().text();
  EXPECT_EQ(*paths, (std::vector<std::string>{"/a", "/b", "/c"}));
  // String reads one value, so two selected fields are refused. Int with three rows fails too, and
  // String with no rows reports not found.
  auto two = client_->SysApis.Query().Select("path", "method").String({});
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().text(), "ent: Strings is not achievable when selecting more than 1 field");
  EXPECT_EQ(*client_->SysApis.Query().Aggregate(Count()).Int({}), 3);
  auto ints = client_->SysApis.Query().Select("id").Int({});
  EXPECT_EQ(ints.error().text(), "ent: Ints returned 3 results when one was expected");
  EXPECT_EQ(client_->SysApis.Query().Where(sysapis::PathEQ("/zz")).Select("path").String({}).error().text(),
            "ent: sys_apis not found");
  std::vector<ValueRow> rows;
  // Grouped by method, counted as n and ordered by method, GET comes first with 2 rows.
  ASSERT_TRUE(client_->SysApis.Query().Order(Asc({"method"})).GroupBy("method").Aggregate(As(Count(), "n")).Scan({}, &rows).ok());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Get("method")->str(), "GET");
  EXPECT_EQ(rows[0].Get("n")->i64(), 2);
  auto bad = client_->SysApis.Query().Select("verb").Strings({});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "ent: invalid field \"verb\" for query");
  // The rejected name is available from the error.
  EXPECT_EQ(ValidationErrorName(bad.error()), "verb");
  // A column that is not a field lands in the extra values.
  auto withTotal = client_->SysApis.Query().Order([](sql::Selector& s) { s.AppendSelect({sql::As("1+1", "total")}); }).First({});
  ASSERT_TRUE(withTotal.ok()) << withTotal.error().text();
  EXPECT_EQ((*withTotal)->Value("total")->i64(), 2);
  EXPECT_EQ((*withTotal)->Value("other").error().text(), "other value was not selected");
}

TEST_F(SysApisTest, UpdatesAndDefaults) {
  auto a = Add("/a");
  auto b = Add("/b");
  kvz::Time old = *a->UpdatedAt;
  // An update with no Where touches every row, here 2, and refreshes their update times.
  auto n = client_->SysApis.Update().SetDescription("d").Save({});
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 2);
  auto a2 = client_->SysApis.GetX({}, a->ID);
  EXPECT_EQ(a2->Description, "d");
  EXPECT_GE(*a2->UpdatedAt, old);

  auto t = kvz::Time::FromUnix(1000, 0, 0);
  client_->SysApis.UpdateOneID(b->ID).SetUpdatedAt(t).ExecX({});
  EXPECT_EQ(client_->SysApis.GetX({}, b->ID)->UpdatedAt, t);
  // Setting a time and then clearing it leaves the field unset on the next read.
  client_->SysApis.UpdateOneID(b->ID).ClearUpdatedAt().ExecX({});
  EXPECT_FALSE(client_->SysApis.GetX({}, b->ID)->UpdatedAt);

  // Cleared then set: the mutation lists both, the row takes the value.
  auto u = client_->SysApis.UpdateOne(a2).ClearPath().SetPath("/new");
  EXPECT_EQ(u.Mutation()->Fields(), (std::vector<std::string>{"path"}));
  EXPECT_EQ(u.Mutation()->ClearedFields(), std::vector<std::string>{"path"});
  auto back = u.Save({});
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ((*back)->Path, "/new");
  EXPECT_EQ((*back)->Description, "d");  // read back, not just sent

  // Select limits what is returned: id and path are present, while method is absent even though it
  // was set.
  auto sel = client_->SysApis.UpdateOne(a2).SetMethod("PUT").Select("path").SaveX({});
  EXPECT_EQ(sel->ID, a2->ID);
  EXPECT_EQ(sel->Path, "/new");
  EXPECT_FALSE(sel->Method);
  auto badSel = client_->SysApis.UpdateOne(a2).SetMethod("X").Select("nope").Save({});
  EXPECT_EQ(badSel.error().text(), "ent: invalid field \"nope\" for query");
  // The rejected selection left the row's method unchanged.
  EXPECT_EQ(client_->SysApis.GetX({}, a2->ID)->Method, "PUT");

  auto missing = client_->SysApis.UpdateOneID(999).SetPath("/x");
  auto r = missing.Save({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "ent: sys_apis not found");
  // A failed update by a missing id does not mark the mutation done.
  EXPECT_FALSE(missing.Mutation()->done());
}

TEST_F(SysApisTest, OldValues) {
  auto a = Add("/old");
  auto byRecord = client_->SysApis.UpdateOne(a);
  // OldPath loads the stored value on UpdateOne, whether built from a record or an id, and is
  // refused on create.
  EXPECT_EQ(*byRecord.Mutation()->OldPath({}), "/old");
  EXPECT_EQ(client_->SysApis.Create().Mutation()->OldPath({}).error().text(),
            "OldPath is only allowed on UpdateOne operations");
  auto byID = client_->SysApis.UpdateOneID(a->ID).SetPath("/new");
  EXPECT_EQ(*byID.Mutation()->OldPath({}), "/old");
  byID.ExecX({});
  // byID read the old value before Exec, so it is still available. late never read it first, so
  // asking after the mutation ran fails.
  EXPECT_EQ(*byID.Mutation()->OldPath({}), "/old");  // remembered
  auto late = client_->SysApis.UpdateOneID(a->ID).SetPath("/newer");
  late.ExecX({});
  auto err = late.Mutation()->OldPath({});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().text(), "querying old value for OldPath: querying old values post mutation is not allowed");
}

TEST_F(SysApisTest, MutationByName) {
  auto m = client_->SysApis.Create().SetMethod("GET").SetPath("/p").Mutation();
  // Defaults are filled at save time; names come in schema order.
  EXPECT_EQ(m->Fields(), (std::vector<std::string>{"path", "method"}));
  // SetField checks the value's type and the field's name, and AddField accepts only numeric
  // fields.
  EXPECT_EQ(m->SetField("method", Value::Int(3)).error().text(), "unexpected type int for field method");
  EXPECT_EQ(m->SetField("verb", Value::String("x")).error().text(), "unknown SysApis field verb");
  EXPECT_EQ(m->AddField("method", Value::Int(1)).error().text(), "unknown SysApis numeric field method");
  EXPECT_EQ(m->ClearEdge("x").error().text(), "unknown SysApis unique edge x");
  EXPECT_EQ(m->ResetEdge("x").error().text(), "unknown SysApis edge x");
  EXPECT_TRUE(m->ClearField("path").ok());
  EXPECT_TRUE(m->PathCleared());
  m->ResetPath();
  EXPECT_FALSE(m->PathCleared());
  // ResetPath drops both the cleared mark and the set value, leaving only method.
  EXPECT_EQ(m->Fields(), std::vector<std::string>{"method"});
  EXPECT_EQ(m->IDs({}).error().text(), "IDs is not allowed on OpCreate operations");
  EXPECT_EQ(m->Tx().error().text(), "ent: mutation is not running in a transaction");
  // Building a delete by id runs nothing.
  auto d = client_->SysApis.DeleteOneID(42);
  (void)d;
}

TEST_F(SysApisTest, DeletesAndBulk) {
  // An empty bulk returns an empty list without error. Three creates get increasing ids and the
  // default method.
  auto none = client_->SysApis.CreateBulk({}).Save({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto three = client_->SysApis.CreateBulk({client_->SysApis.Create().SetPath("/1"), client_->SysApis.Create().SetPath("/2"),
                                            client_->SysApis.Create().SetPath("/3")})
                   .SaveX({});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_LT(three[0]->ID, three[1]->ID);
  EXPECT_EQ(three[2]->Method, "POST");
  EXPECT_EQ(client_->SysApis.DeleteOneID(12345).Exec({}).error().text(), "ent: sys_apis not found");
  EXPECT_TRUE(client_->SysApis.DeleteOne(three[0]).Exec({}).ok());
  EXPECT_EQ(*client_->SysApis.Delete().Where(sysapis::PathHasPrefix("/")).Exec({}), 2);
  // After the prefix delete removed the remaining two rows, an unfiltered delete finds nothing and
  // returns 0.
  EXPECT_EQ(*client_->SysApis.Delete().Exec({}), 0);
}

TEST_F(SysApisTest, MutateDispatch) {
  auto m = std::make_shared<SysApisMutation>(client_->config, OpCreate);
  m->SetPath("/via-mutate");
  // Mutate dispatches on the op. A create returns the record inside std::any.
  auto r = client_->Mutate({}, m);
  ASSERT_TRUE(r.ok()) << r.error().text();
  auto rec = std::any_cast<std::shared_ptr<SysApis>>(*r);
  EXPECT_EQ(rec->Path, "/via-mutate");
  auto del = std::make_shared<SysApisMutation>(client_->config, OpDeleteOne);
  del->Where(sysapis::ID(987654));
  // Through Mutate, a delete of a missing id returns count 0 instead of the not-found error that
  // DeleteOneID's Exec gives.
  EXPECT_EQ(std::any_cast<int64_t>(*client_->Mutate({}, del)), 0);
  auto bad = std::make_shared<SysApisMutation>(client_->config, Op(3));
  EXPECT_EQ(client_->Mutate({}, bad).error().text(), "ent: unknown SysApis mutation op: \"Op(3)\"");
  EXPECT_EQ(client_->Mutate({}, nullptr).error().text(), "ent: unknown mutation type nullptr");
}

TEST_F(SysApisTest, TransactionsAndDebug) {
  std::vector<std::string> lines;
  auto logged = NewClient({Driver(client_->config.driver), [&](Config& c) {
                             c.debug = true;
                             c.log = [&](const std::string& l) { lines.push_back(l); };
                           }});
  // Debug on an already debugging client returns the same client.
  EXPECT_EQ(logged->Debug(), logged);
  auto tx = logged->Tx({});
  ASSERT_TRUE(tx.ok()) << tx.error().text();
  auto rec = (*tx)->SysApis.Create().SetPath("/tx").SaveX({});
  EXPECT_EQ((*tx)->Client(), (*tx)->Client());
  // The transaction's client refuses to start a nested transaction.
  EXPECT_EQ((*tx)->Client()->Tx({}).error().text(), "ent: cannot start a transaction within a transaction");
  auto viaMutation = (*tx)->SysApis.Create().Mutation()->Tx();
  ASSERT_TRUE(viaMutation.ok());
  int committed = 0;
  (*viaMutation)->OnCommit([&](CommitterPtr next) -> CommitterPtr {
    return std::make_shared<CommitFunc>([&, next](const Context& c, Tx& t) {
      ++committed;
      return next->Commit(c, t);
    });
  });
  ASSERT_TRUE((*tx)->Commit().ok());
  EXPECT_EQ(committed, 1);
  // After commit, Unwrap rebinds the record to the plain driver. A record read outside any
  // transaction throws std::logic_error instead.
  rec->Unwrap();
  EXPECT_EQ(client_->SysApis.Query().CountX({}), 1);
  // The debug log opens with the driver's Tx line and ends with the committed line.
  EXPECT_NE(lines.front().find("driver.Tx("), std::string::npos);
  EXPECT_NE(lines.back().find("): committed"), std::string::npos);
  auto outside = client_->SysApis.Query().FirstX({});
  EXPECT_THROW(outside->Unwrap(), std::logic_error);

  auto rb = client_->Tx({});
  (*rb)->SysApis.Create().SetPath("/rolled").ExecX({});
  // The rolled-back row is discarded, so the count stays at the one committed row.
  ASSERT_TRUE((*rb)->Rollback().ok());
  EXPECT_EQ(client_->SysApis.Query().CountX({}), 1);
}

TEST_F(SysApisTest, HooksReachOnlyLaterBuilders) {
  int runs = 0;
  auto early = client_->SysApis.Create();
  // Use applies to builders created afterwards. early was built before, so it runs no hook, and
  // the hook also reaches the other entities, as the SysUsers count shows.
  client_->Use({[&](Mutator next) -> Mutator {
    return [&, next](const Context& c, MutationPtr m) {
      ++runs;
      return next(c, m);
    };
  }});
  early.ExecX({});
  EXPECT_EQ(runs, 0);
  client_->SysApis.Create().ExecX({});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(client_->SysUsers.Hooks().size(), 1u);
}

}  // namespace
}  // namespace kvz::ent
