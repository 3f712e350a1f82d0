// The generic runtime over a small hand-described entity: hook and
// interceptor chains, typed errors, bulk inserts and transactions.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "model/system/ent/builders.h"
#include "model/system/ent/query.h"
#include "model/system/ent/tx.h"

namespace kvz::ent {
namespace {

const EntityMeta& ItemMeta() {
  static const EntityMeta m = [] {
    EntityMeta e;
    e.name = "Item";
    e.label = "item";
    e.table = "items";
    e.index = 0;
    FieldMeta name{"name", "Name", Kind::String};
    name.optional = name.nillable = true;
    FieldMeta n{"n", "N", Kind::Int8};
    n.optional = n.nillable = true;
    e.fields = {name, n};
    e.columns = {"id", "name", "n"};
    // Ids below 1 are rejected, so an id of 0 set by hand fails the checks before any statement
    // runs, as the bulk test relies on.
    e.id_validator = [](int64_t id) -> Status {
      if (id < 1) return Error("value out of range");
      return Ok();
    };
    return e;
  }();
  return m;
}

// Field index 0 maps to Name and any other index maps to N, matching the order of fields in
// ItemMeta; an unset optional reads back as nullopt, in line with both fields being nillable.
struct Item : RecordBase {
  int64_t ID = 0;
  std::optional<std::string> Name;
  std::optional<int8_t> N;
  const EntityMeta& Meta() const override { return ItemMeta(); }
  int64_t GetID() const override { return ID; }
  void SetID(int64_t id) override { ID = id; }
  std::optional<Value> FieldValue(size_t i) const override {
    if (i == 0) return Name ? std::optional<Value>(Value::String(*Name)) : std::nullopt;
    return N ? std::optional<Value>(Value::Int8(*N)) : std::nullopt;
  }
  void SetFieldValue(size_t i, const Value& v) override {
    // Index 0 takes the string, and every other index takes the 64-bit integer narrowed to int8_t
    // by the cast.
    if (i == 0) Name = v.str();
    else N = static_cast<int8_t>(v.i64());
  }
};

// Mutation bound to the Item description; the operation defaults to create, so only the update
// test passes OpUpdate.
struct ItemMutation : MutationBase {
  explicit ItemMutation(Config c, kvz::ent::Op op = OpCreate) : MutationBase(ItemMeta(), std::move(c), op) {}
};

struct ItemTraits;
// Holds nothing but the shared QueryState, so copies of an ItemQuery share one state, and edits
// made through q.s->ctx reach the query that is passed on.
struct ItemQuery {
  std::shared_ptr<QueryState> s;
  QueryState* state() const { return s.get(); }
};
// Bundle of the record, mutation and query types that the generic CreateSave, BulkSave, UpdateSave
// and Query templates are instantiated with.
struct ItemTraits {
  using Record = Item;
  using Mutation = ItemMutation;
  using Query = ItemQuery;
};

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file name joins the process id and the test name so that concurrent runs and separate
    // tests never share a database; removing it first drops leftovers from an earlier run.
    path_ = std::filesystem::temp_directory_path() / ("ent_rt_" + std::to_string(getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    std::filesystem::remove(path_);
    // The "_fk=1" option turns on foreign key enforcement, as the SqliteDriver test below shows by
    // comparing with and without it.
    auto drv = OpenDriver("sqlite3", "file:" + path_.string() + "?_fk=1");
    ASSERT_TRUE(drv.ok());
    // The logger captures a pointer to the fixture's vector, so statements logged later during a
    // test land in lines_, where the tests read them.
    std::vector<std::string>* lines = &lines_;
    // Debug mode makes the driver log each statement and its arguments through c.log; these lines
    // are the exact text the tests compare against.
    cfg_ = NewConfig(1, {Driver(*drv), [lines](Config& c) {
                           c.debug = true;
                           c.log = [lines](const std::string& l) { lines->push_back(l); };
                         }});
    // The name column is UNIQUE, so inserting the same name twice gives a constraint error; this
    // statement goes through the logging driver, hence lines_ is cleared afterwards so each test
    // starts with no lines.
    ASSERT_TRUE(cfg_.driver->Exec({}, "CREATE TABLE items (id integer PRIMARY KEY AUTOINCREMENT, name text UNIQUE, n integer)", {}, nullptr).ok());
    lines_.clear();
  }
  void TearDown() override {
    (void)cfg_.driver->Close();
    std::filesystem::remove(path_);
  }

  // Builds a create request with field 0 (name) set; the hooks for entity index 0 are read when
  // this runs, and every test appends its hooks before calling it.
  std::shared_ptr<CreateState<ItemTraits>> Create(std::string name) {
    auto s = std::make_shared<CreateState<ItemTraits>>();
    s->config = cfg_;
    s->mutation = std::make_shared<ItemMutation>(cfg_);
    s->mutation->set_value_at(0, Value::String(std::move(name)));
    s->hooks = cfg_.hooks->Get(0);
    return s;
  }
  // Sets up a query over Item with Type "Item" in its context and the interceptors registered for
  // entity index 0; Op is left for the Query functions to fill in, which the traversal tests read
  // back.
  ItemQuery Query() {
    auto s = std::make_shared<QueryState>();
    s->meta = &ItemMeta();
    s->config = cfg_;
    s->ctx = std::make_shared<QueryContext>();
    s->ctx->Type = "Item";
    s->inters = cfg_.inters->Get(0);
    return ItemQuery{s};
  }

  std::filesystem::path path_;
  Config cfg_;
  std::vector<std::string> lines_;
};

// Records entry before and exit after the next mutator, so the trace shows nesting: a hook that
// enters first and leaves last is the outermost.
Hook Tracing(std::vector<std::string>* trace, std::string name) {
  return [trace, name](Mutator next) -> Mutator {
    return [trace, name, next](const Context& ctx, MutationPtr m) -> Result<std::any> {
      trace->push_back(name + ">");
      auto r = next(ctx, m);
      trace->push_back("<" + name);
      return r;
    };
  };
}

// With A appended before B, the trace A>, B>, <B, <A shows that A wraps B; the row still gets a
// positive id from AUTOINCREMENT.
TEST_F(Runtime, FirstRegisteredHookIsOutermost) {
  std::vector<std::string> trace;
  Hook a = Tracing(&trace, "A"), b = Tracing(&trace, "B");
  cfg_.hooks->Append(0, std::vector<Hook>{a, b});
  auto r = CreateSave<ItemTraits>({}, *Create("x"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(trace, (std::vector<std::string>{"A>", "B>", "<B", "<A"}));
  EXPECT_GT((*r)->ID, 0);
}

TEST_F(Runtime, AbsentHookStopsBeforeAnyWrite) {
  std::vector<std::string> trace;
  int wrapped_b = 0;
  Hook b = [&](Mutator next) { ++wrapped_b; return next; };
  // The empty Hook() sits between A and b; the expectations show b was still wrapped exactly once
  // while A's mutator never ran and no row was written.
  cfg_.hooks->Append(0, std::vector<Hook>{Tracing(&trace, "A"), Hook(), b});
  auto r = CreateSave<ItemTraits>({}, *Create("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "ent: uninitialized hook (forgotten import ent/runtime?)");
  EXPECT_EQ(wrapped_b, 1);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(*QueryCount<ItemTraits>({}, Query()), 0);
}

TEST_F(Runtime, HookHandingOnAnotherMutationType) {
  // A second mutation type over the same entity, so the only thing that differs from what
  // CreateSave expects is the type itself.
  struct Other : MutationBase {
    explicit Other(Config c) : MutationBase(ItemMeta(), std::move(c), OpCreate) {}
  };
  // Drops the incoming mutation and passes an Other on instead; the save must reject it with an
  // error that names the type.
  Hook swap = [this](Mutator next) -> Mutator {
    return [this, next](const Context& ctx, MutationPtr) { return next(ctx, std::make_shared<Other>(cfg_)); };
  };
  cfg_.hooks->Append(0, std::vector<Hook>{swap});
  auto r = CreateSave<ItemTraits>({}, *Create("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("unexpected mutation type ", 0), 0u) << r.error().text();
  EXPECT_NE(r.error().text().find("Other"), std::string::npos);
}

TEST_F(Runtime, HookReturningWrongTypeAfterTheWrite) {
  // Lets the write run, then replaces the result with an int64_t; the type check happens after the
  // statement, so the inserted row remains.
  Hook count = [](Mutator next) -> Mutator {
    return [next](const Context& ctx, MutationPtr m) -> Result<std::any> {
      auto r = next(ctx, m);
      if (!r.ok()) return r;
      return std::any(int64_t{1});
    };
  };
  cfg_.hooks->Append(0, std::vector<Hook>{count});
  auto r = CreateSave<ItemTraits>({}, *Create("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unexpected node type long returned from ent::(anonymous namespace)::ItemMutation");
  EXPECT_EQ(*QueryCount<ItemTraits>({}, Query()), 1);  // the write stays
}

TEST_F(Runtime, HookReplacingTheMutationWritesItsValues) {
  // Passes on a new mutation whose name is "replaced"; both the saved record and the request's own
  // mutation end up showing that value rather than "original".
  Hook replace = [this](Mutator next) -> Mutator {
    return [this, next](const Context& ctx, MutationPtr) {
      auto m = std::make_shared<ItemMutation>(cfg_);
      m->set_value_at(0, Value::String("replaced"));
      return next(ctx, m);
    };
  };
  cfg_.hooks->Append(0, std::vector<Hook>{replace});
  auto s = Create("original");
  auto r = CreateSave<ItemTraits>({}, *s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->Name, "replaced");
  EXPECT_EQ(s->mutation->pending_at(0)->str(), "replaced");
}

// Three creates become a single multi-row INSERT with RETURNING, logged once; on the fresh table
// the ids come back in input order as 1, 2, 3, and an empty input gives an empty list.
TEST_F(Runtime, BulkOfThreeIsOneStatementAndGivesIds) {
  auto r = BulkSave<ItemTraits>({}, {Create("a"), Create("b"), Create("c")});
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0]->ID, 1);
  EXPECT_EQ((*r)[1]->ID, 2);
  EXPECT_EQ((*r)[2]->ID, 3);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "driver.Query: query=INSERT INTO `items` (`name`) VALUES (?), (?), (?) RETURNING `id` args=[a b c]");
  EXPECT_TRUE(BulkSave<ItemTraits>({}, {})->empty());
}

TEST_F(Runtime, BulkFailsWholeWhenOneCheckFails) {
  // set_id(0) fails the id validator because 0 < 1; the whole batch fails, none of the three rows
  // is written, and the error names field "id".
  auto bad = Create("b");
  bad->mutation->set_id(0);
  auto r = BulkSave<ItemTraits>({}, {Create("a"), bad, Create("c")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "ent: validator failed for field \"Item.id\": value out of range");
  EXPECT_EQ(ValidationErrorName(r.error()), "id");
  EXPECT_EQ(*QueryCount<ItemTraits>({}, Query()), 0);
}

TEST_F(Runtime, ConstraintViolationFromSqlite) {
  ASSERT_TRUE(CreateSave<ItemTraits>({}, *Create("dup")).ok());
  // The second "dup" breaks the UNIQUE name column; the error adds the "ent: constraint failed: "
  // prefix and keeps the sqlite message as its cause, while a plain error with other text is not a
  // constraint error.
  auto r = CreateSave<ItemTraits>({}, *Create("dup"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsConstraintError(r.error()));
  EXPECT_EQ(r.error().text(), "ent: constraint failed: UNIQUE constraint failed: items.name");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->text(), "UNIQUE constraint failed: items.name");
  EXPECT_FALSE(IsConstraintError(Error("no such table: items")));
}

// The predicates see through wrapping, since IsNotFound finds nf as the cause of "outer";
// MaskNotFound turns not-found into success but passes a validation error through.
TEST_F(Runtime, TypedErrorsTextsAndPredicates) {
  Error nf = NotFoundError("sys_apis");
  EXPECT_EQ(nf.text(), "ent: sys_apis not found");
  EXPECT_TRUE(IsNotFound(Error("outer", nf)));
  EXPECT_FALSE(IsNotSingular(nf));
  EXPECT_EQ(NotSingularError("sys_apis").text(), "ent: sys_apis not singular");
  Error v = ValidationError("path", Error("ent: invalid field \"path\" for query"));
  EXPECT_EQ(v.text(), "ent: invalid field \"path\" for query");
  EXPECT_EQ(ValidationErrorName(v), "path");
  EXPECT_EQ(v.cause()->text(), "ent: invalid field \"path\" for query");
  EXPECT_TRUE(MaskNotFound(Status(nf)).ok());
  EXPECT_FALSE(MaskNotFound(Status(v)).ok());
}

TEST_F(Runtime, InterceptorsAbsentWrongTypeAndTraversal) {
  // A null interceptor in the chain makes the query fail with the fixed message rather than run.
  cfg_.inters->Append(0, std::vector<InterceptorPtr>{nullptr});
  auto r = QueryCount<ItemTraits>({}, Query());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "ent: uninitialized interceptor (forgotten import ent/runtime?)");
}

TEST_F(Runtime, InterceptorResultTypeIsChecked) {
  // Returns a list of int64 whatever the query is; Count expects a single int64, so the result
  // type check fails and names both types.
  auto list = InterceptFunc([](Querier) -> Querier {
    return [](const Context&, std::any) -> Result<std::any> { return std::any(std::vector<int64_t>{1}); };
  });
  std::vector<std::string> ops;
  // Records the Op from the query context; seeing only "Count" shows that QueryCount sets it
  // before the interceptors run.
  auto trav = TraverseFunc([&](const Context& ctx, const std::any&) {
    ops.push_back(QueryFromContext(ctx)->Op);
    return Ok();
  });
  cfg_.inters->Append(0, std::vector<InterceptorPtr>{trav, list});
  auto r = QueryCount<ItemTraits>({}, Query());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "unexpected type std::vector<long, std::allocator<long> > returned from "
            "ent::(anonymous namespace)::ItemQuery. expected type: long");
  EXPECT_EQ(ops, std::vector<std::string>{"Count"});
}

TEST_F(Runtime, ScanInterceptorListReplacesTarget) {
  // Returns two fixed strings without calling the next querier, so out receives them and no
  // statement reaches the driver.
  auto fixed = InterceptFunc([](Querier) -> Querier {
    return [](const Context&, std::any) -> Result<std::any> { return std::any(std::vector<std::string>{"x", "y"}); };
  });
  cfg_.inters->Append(0, std::vector<InterceptorPtr>{fixed});
  auto q = Query();
  q.s->ctx->Fields = {"name"};
  std::vector<std::string> out;
  ASSERT_TRUE((QueryScan<ItemTraits, std::string>({}, q, std::make_shared<std::vector<AggregateFunc>>(), false, &out)).ok());
  EXPECT_EQ(out, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(lines_.empty());  // no statement ran
}

TEST_F(Runtime, OffsetWithoutLimit) {
  auto q = Query();
  // With an offset and no limit, the SELECT still gets LIMIT 2147483647 (the largest 32-bit signed
  // value), because SQLite only accepts OFFSET after a LIMIT.
  q.s->ctx->Offset = 5;
  q.s->ctx->Fields = {"name"};
  std::vector<std::string> out;
  auto none = std::make_shared<std::vector<AggregateFunc>>();
  ASSERT_TRUE((QueryScan<ItemTraits, std::string>({}, q, none, false, &out)).ok());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "driver.Query: query=SELECT `items`.`name` FROM `items` LIMIT 2147483647 OFFSET 5 args=[]");
  // A limit of 3 replaces that default, and the second statement is logged as lines_[1].
  q.s->ctx->Limit = 3;
  ASSERT_TRUE((QueryScan<ItemTraits, std::string>({}, q, none, false, &out)).ok());
  EXPECT_EQ(lines_[1], "driver.Query: query=SELECT `items`.`name` FROM `items` LIMIT 3 OFFSET 5 args=[]");
}

TEST_F(Runtime, FirstNamesTheOperation) {
  std::string op;
  cfg_.inters->Append(0, std::vector<InterceptorPtr>{TraverseFunc([&](const Context& ctx, const std::any&) {
                        op = QueryFromContext(ctx)->Op;
                        return Ok();
                      })});
  // QueryFirst sets Op to "First"; on the empty table it returns not-found using the entity's
  // label "item".
  auto r = QueryFirst<ItemTraits>({}, Query());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "ent: item not found");
  EXPECT_EQ(op, "First");
}

TEST_F(Runtime, WrappingAdditionsAndUpdateRendering) {
  ASSERT_TRUE(CreateSave<ItemTraits>({}, *Create("x")).ok());
  auto m = std::make_shared<ItemMutation>(cfg_, OpUpdate);
  // The additions 120 + 10 = 130 wrap in the int8 width to 130 - 256 = -126.
  m->add_value_at(1, Value::Int8(120));
  m->add_value_at(1, Value::Int8(10));
  EXPECT_EQ(m->addition_at(1)->i64(), -126);
  // Clearing name and then setting it leaves name in both the cleared list and the set list; the
  // UPDATE writes the set value.
  m->clear_at(0);
  m->set_value_at(0, Value::String("set"));
  EXPECT_EQ(m->ClearedFields(), std::vector<std::string>{"name"});
  EXPECT_EQ(m->Fields(), std::vector<std::string>{"name"});
  lines_.clear();
  auto n = UpdateSave<ItemTraits>({}, cfg_, m, {});
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 1);
  // The addition renders as COALESCE(`n`, 0) + ?, so a null n counts as 0; the single existing row
  // is updated, giving a count of 1.
  EXPECT_EQ(lines_[0], "driver.Exec: query=UPDATE `items` SET `name` = ?, `n` = COALESCE(`n`, 0) + ? args=[set -126]");
}

TEST(Wrapping, AdditionsWrapInTheFieldWidth) {
  // INT64_MAX + 1 wraps to INT64_MIN, unsigned 0 + -1 wraps to UINT64_MAX, and int8 -128 + -1
  // wraps to 127; a float beyond the int64 range saturates at INT64_MAX when converted.
  EXPECT_EQ(WrappingAdd(Kind::Int64, Value::Int64(INT64_MAX), Value::Int64(1)).i64(), INT64_MIN);
  EXPECT_EQ(WrappingAdd(Kind::Uint, Value::Uint(0), Value::Int(-1)).u64(), UINT64_MAX);
  EXPECT_EQ(WrappingAdd(Kind::Int8, Value::Int8(-128), Value::Int8(-1)).i64(), 127);
  EXPECT_EQ(Value::Float64(1e300).AsInt64(), INT64_MAX);
}

TEST_F(Runtime, SecretArgumentsAreMasked) {
  // An Arg marked secret prints as six asterisks whatever its value, and an empty Arg prints as
  // <nil>.
  EXPECT_EQ(sql::ArgsText({sql::Arg(Value::String("p@ss"), true), sql::Arg(Value::Int(3)), sql::Arg()}),
            "[****** 3 <nil>]");
}

// The logging driver never writes a large value or a long statement whole.
TEST_F(Runtime, LoggedStatementsAndValuesAreCut) {
  // The value is 1 << 20 = 1048576 bytes; the logged argument keeps its first 256 bytes, followed
  // by a cut note giving the full size.
  const std::string big(1 << 20, 'n');
  ASSERT_TRUE(cfg_.driver->Exec({}, "INSERT INTO items (name) VALUES (?)", {sql::Arg(Value::String(big))}, nullptr).ok());
  // About 35 bytes plus 1999 times ", ?" makes a statement well over 4096 bytes, so the logged
  // query is cut at 4096 with its full length noted.
  std::string many = "SELECT id FROM items WHERE id IN (?";
  std::vector<sql::Arg> ids{sql::Arg(Value::Int(0))};
  for (int i = 1; i < 2000; ++i) {
    many += ", ?";
    ids.emplace_back(Value::Int(i));
  }
  many += ")";
  ASSERT_TRUE(cfg_.driver->Query({}, many, ids, [](const sql::Row&) { return Ok(); }).ok());
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "driver.Exec: query=INSERT INTO items (name) VALUES (?) args=[" + std::string(256, 'n') +
                           "...[cut, 1048576 bytes]]");
  EXPECT_EQ(lines_[1].find("driver.Query: query=" + many.substr(0, 4096) + "...[cut, " + std::to_string(many.size()) +
                           " bytes] args=[0 1 2"),
            0u);
  // 2000 short values make a long list: it is cut as well.
  EXPECT_EQ(lines_[1].find(" 1999]"), std::string::npos);
  EXPECT_EQ(lines_[1].substr(lines_[1].size() - 7), " bytes]");
  // Both cuts together keep the whole line under twice 4096 bytes plus a small margin.
  EXPECT_LT(lines_[1].size(), size_t{2 * 4096 + 200});
}

// Same setup as Runtime under its own name, for the transaction test.
struct TxFixture : Runtime {};

TEST_F(TxFixture, CommitHooksOrderAndAbandonedTransactionRollsBack) {
  auto txc = StartTx(cfg_, {}, nullptr);
  ASSERT_TRUE(txc.ok());
  auto td = TxDriverOf(*txc);
  ASSERT_TRUE(td);
  // A config that is already inside a transaction cannot start another one.
  EXPECT_EQ(StartTx(*txc, {}, nullptr).error().text(), "ent: cannot start a transaction within a transaction");
  std::vector<std::string> trace;
  // Commit hooks built like Tracing: each one records entry and exit around the next committer.
  auto hook = [&](std::string name) {
    return [&trace, name](CommitterPtr next) -> CommitterPtr {
      return std::make_shared<CommitFunc>([&trace, name, next](const Context& ctx, Tx& tx) {
        trace.push_back(name + ">");
        Status st = next->Commit(ctx, tx);
        trace.push_back("<" + name);
        return st;
      });
    };
  };
  td->OnCommit(hook("A"));
  td->OnCommit(hook("B"));
  auto s = std::make_shared<CreateState<ItemTraits>>(*Create("in-tx"));
  s->config = *txc;
  ASSERT_TRUE(CreateSave<ItemTraits>({}, *s).ok());
  // Runs the commit through the registered hooks; A, registered first, turns out to be outermost,
  // and a second RunCommit fails because the transaction has already ended.
  ASSERT_TRUE(td->RunCommit({}, *reinterpret_cast<Tx*>(td.get())).ok());
  EXPECT_EQ(trace, (std::vector<std::string>{"A>", "B>", "<B", "<A"}));
  EXPECT_FALSE(td->RunCommit({}, *reinterpret_cast<Tx*>(td.get())).ok());  // already ended
  // The row written inside the transaction is visible once it has committed.
  EXPECT_EQ(*QueryCount<ItemTraits>({}, Query()), 1);

  {
    // Nothing commits this transaction; leaving the block releases s2 and the started transaction,
    // after which the row is expected to be gone and a new write is not blocked.
    auto abandoned = StartTx(cfg_, {}, nullptr);
    ASSERT_TRUE(abandoned.ok());
    auto s2 = std::make_shared<CreateState<ItemTraits>>(*Create("lost"));
    s2->config = *abandoned;
    ASSERT_TRUE(CreateSave<ItemTraits>({}, *s2).ok());
    s2.reset();
  }
  // The write lock is free again and the row is gone.
  EXPECT_EQ(*QueryCount<ItemTraits>({}, Query()), 1);
  ASSERT_TRUE(CreateSave<ItemTraits>({}, *Create("after")).ok());
}

TEST(SqliteDriver, ForeignKeySwitch) {
  // One file is opened twice; CREATE TABLE IF NOT EXISTS lets the second pass reuse the tables
  // made by the first.
  auto path = std::filesystem::temp_directory_path() / ("ent_fk_" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(path);
  for (bool fk : {true, false}) {
    auto drv = *OpenDriver("sqlite3", "file:" + path.string() + (fk ? "?_fk=1" : ""));
    ASSERT_TRUE(drv->Exec({}, "CREATE TABLE IF NOT EXISTS p (id integer PRIMARY KEY)", {}, nullptr).ok());
    ASSERT_TRUE(drv->Exec({}, "CREATE TABLE IF NOT EXISTS c (id integer PRIMARY KEY, p integer REFERENCES p(id))", {}, nullptr).ok());
    // Parent 42 does not exist, so with "_fk=1" the insert fails as a constraint error, and
    // without the option it succeeds.
    Status st = drv->Exec({}, "INSERT INTO c (p) VALUES (42)", {}, nullptr);
    if (fk) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), "FOREIGN KEY constraint failed");
      EXPECT_TRUE(sql::IsConstraintError(st.error()));
    } else {
      EXPECT_TRUE(st.ok());
    }
    (void)drv->Close();
  }
  std::filesystem::remove(path);
}

TEST(OpenDriverNames, OnlyExactNames) {
  // Driver names must match exactly, including case; a path inside a missing directory still opens
  // without error.
  EXPECT_EQ(OpenDriver("sqlite", "x").error().text(), "unsupported driver: \"sqlite\"");
  EXPECT_EQ(OpenDriver("SQLITE3", "x").error().text(), "unsupported driver: \"SQLITE3\"");
  EXPECT_TRUE(OpenDriver("sqlite3", "file:/nonexistent/dir/x.db?_fk=1").ok());  // nothing opened yet
}

}  // namespace
}  // namespace kvz::ent
