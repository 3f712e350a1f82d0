#pragma once
// The data-access layer: a handle on one database (a session pool, its
// dialect and options), a query builder whose values are always bound
// parameters, soft delete, transactions, raw statements and migration from
// the record descriptions.
//
//   orm::DB db = ...;
//   SysUser u; u.Username = "a";
//   db.Create(u);                                    // u.ID is filled
//   db.Model<SysUser>().Where("username = ?", "a").First(u);
//   std::vector<SysUser> list;
//   db.Model<SysUser>().Order("id desc").Page(1, 10).Find(list);
//   db.Model<SysUser>().Where("id = ?", 5).Delete(); // soft delete
//   db.Transaction([&](orm::DB& tx) { ...; return kvz::Ok(); });
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.h"
#include "utils/orm/codec.h"
#include "utils/orm/dialect.h"
#include "utils/orm/schema.h"
#include "utils/orm/sql_log.h"
#include "utils/orm/value.h"

namespace kvz::orm {

// Error kind of First/Take/FirstBy when no row matches.
inline constexpr std::string_view kNotFound = "record not found";
inline bool IsNotFound(const Error& e) { return e.is(kNotFound); }

struct Options {
  std::string table_prefix;   // put in front of derived table names and link tables
  bool singular = false;      // derived table names not made plural
  std::string table_options;  // appended to every CREATE TABLE (e.g. "ENGINE=InnoDB")
  int default_string_size = 0;
  int max_idle_conns = 2;     // <= 0: 2
  int max_open_conns = 0;     // <= 0: unlimited
  LogConfig log;
  // Sees every statement as it is run, with the number of values bound to
  // it (tests and benchmarks count them).
  std::function<void(const std::string& sql, size_t bound)> on_statement;
};

// A generic result row of a raw query: column names and their texts.
struct Row {
  std::vector<std::string> columns;
  Cells values;
  const std::optional<std::string>* Get(std::string_view column) const;
};

class Pool;
class Conn;
class Query;

class DB {
 public:
  DB() = default;  // an absent handle
  explicit operator bool() const { return static_cast<bool>(state_); }

  // Opens a pool on one database. The connect text is the driver's own
  // (SOCI) form; the first connection is made and checked here.
  static Result<DB> Open(Kind kind, const std::string& connect_text, Options opts);

  const Dialect& dialect() const;
  const Options& options() const;
  Kind kind() const { return dialect().kind(); }
  void SetMaxIdleConns(int n);
  void SetMaxOpenConns(int n);
  void SetTableOptions(std::string opts);
  void SetLogConfig(LogConfig log);
  // The most values one statement binds; a longer id list is split (see
  // Query). Lowered by tests.
  size_t MaxBoundValues() const;
  void SetMaxBoundValues(size_t n);
  Status Ping() const;
  void Close();

  // Table names.
  std::string TableOf(const Schema& s) const;
  template <class T> std::string TableName() const { return TableOf(SchemaOf<T>()); }
  std::string JoinTable(const JoinDef& j) const { return options().table_prefix + j.table; }

  // Builders.
  template <class T> Query Model() const;
  Query Table(std::string table) const;

  // Shorthands over Model<T>().
  template <class T> Status Create(T& obj) const;
  template <class T> Status Create(std::vector<T>& objs) const;
  // Inserts unless a unique key already holds the row; answers whether a
  // row was written.
  template <class T> Result<bool> CreateIgnore(T& obj) const;
  // Writes every column of the row with obj's key; inserts when the key is
  // zero or no row has it.
  template <class T> Status Save(T& obj) const;
  template <class T> Status First(T& obj) const;

  // Raw statements (set-up, discovery). "?" in the text stands for the next
  // argument; the text itself must not carry outside input.
  Result<int64_t> Exec(const std::string& sql, std::vector<Arg> args = {}) const;
  Result<std::vector<Row>> Raw(const std::string& sql, std::vector<Arg> args = {}) const;

  // Runs fn on one connection inside a transaction: committed when fn
  // answers success, rolled back on an error or an exception.
  Status Transaction(const std::function<Status(DB& tx)>& fn) const;

  // Migration: creates missing tables, adds missing columns and indexes.
  template <class... T> Status AutoMigrate() const;
  Status MigrateSchema(const Schema& s) const;
  template <class T> Result<bool> HasTable() const { return HasTable(TableName<T>()); }
  Result<bool> HasTable(const std::string& table) const;
  Result<bool> HasIndex(const std::string& table, const std::string& index) const;
  // Creates the index on the columns in the order given unless one of that
  // name exists.
  Status EnsureIndex(const std::string& table, const std::string& index, const std::vector<std::string>& columns,
                     bool unique = false) const;
  Result<std::vector<std::string>> Columns(const std::string& table) const;
  Status DropTable(const std::string& table) const;

  // Low level, used by the builder.
  Result<int64_t> ExecValues(const std::string& sql, const std::vector<Value>& vals) const;
  Status QueryValues(const std::string& sql, const std::vector<Value>& vals, size_t ncols,
                     const std::function<Status(const Cells&)>& row) const;
  // Runs an insert and answers the new key (0 when none was made).
  Result<uint64_t> InsertValues(const std::string& sql, const std::vector<Value>& vals, bool id_in_result,
                                int64_t* affected) const;

 private:
  struct State;
  template <class F> auto WithConn(F&& f) const;
  std::shared_ptr<State> state_;
  std::shared_ptr<Conn> pinned_;  // set inside a transaction
  friend class Query;
};

class Query {
 public:
  Query(DB db, const Schema* schema, std::string table)
      : db_(std::move(db)), schema_(schema), table_(std::move(table)) {}

  // A condition in code-written SQL with "?" for each argument; a vector
  // argument stands for a parenthesised list ("id IN ?").
  template <class... A> Query& Where(std::string cond, A&&... args) {
    return AddCond(std::move(cond), {Arg(std::forward<A>(args))...}, false);
  }
  template <class... A> Query& Or(std::string cond, A&&... args) {
    return AddCond(std::move(cond), {Arg(std::forward<A>(args))...}, true);
  }
  // column = value for a column of the record; an unknown column is an error
  // (the column may come from a client).
  Query& WhereEq(std::string_view column, Value v);
  // Ordering: a code-written expression ...
  Query& Order(std::string expr);
  // ... or a client-chosen column, accepted only from the allow-list.
  Query& OrderBy(std::string_view column, bool desc, const std::vector<std::string>& allowed);
  Query& Limit(int64_t n) { limit_ = n; return *this; }
  Query& Offset(int64_t n) { offset_ = n; return *this; }
  // Page from 1; a size <= 0 means no paging.
  Query& Page(int64_t page, int64_t size);
  // Also sees (and deletes for good) soft-deleted rows.
  Query& Unscoped() { unscoped_ = true; return *this; }
  // Restricts the columns read or written.
  Query& Select(std::vector<std::string> columns) { select_ = std::move(columns); return *this; }
  Query& Omit(std::vector<std::string> columns) { omit_ = std::move(columns); return *this; }

  template <class T> Status First(T& obj);   // first by key
  template <class T> Status Take(T& obj);    // any one
  template <class T> Status Find(std::vector<T>& out);
  Result<int64_t> Count();

  template <class T> Status Create(T& obj);
  template <class T> Result<bool> CreateIgnore(T& obj);
  template <class T> Status Save(T& obj);
  // The non-zero fields of values (time stamps kept current).
  template <class T> Result<int64_t> Updates(const T& values);
  // Named columns with their values.
  Result<int64_t> UpdateColumns(const std::vector<std::pair<std::string, Value>>& sets);
  Result<int64_t> Update(const std::string& column, Value v) { return UpdateColumns({{column, std::move(v)}}); }
  // Soft delete when the record has a soft-delete column, else (and when
  // unscoped) removal.
  Result<int64_t> Delete();
  template <class T> Result<int64_t> Delete(const T& obj);

  const std::string& table() const { return table_; }

 private:
  struct Cond {
    std::string text;
    std::vector<Arg> args;
    bool is_or = false;
  };
  Query& AddCond(std::string cond, std::vector<Arg> args, bool is_or);
  // A statement binds at most DB::MaxBoundValues() values. When the
  // conditions hold more (others_bound values besides them), the one
  // condition "<column> IN ?" whose list can be split: the same statement
  // then runs once per part of the list (its values made distinct, so no
  // row is counted twice). Only plain AND chains are split; any other
  // shape runs as one statement.
  std::optional<size_t> SplitList(size_t others_bound) const;
  std::vector<Query> ListParts(size_t cond, size_t others_bound) const;
  template <class T> Status FindOne(std::vector<T>& out);
  Result<int64_t> CountOne();
  Result<int64_t> UpdateColumnsOne(const std::vector<std::pair<std::string, Value>>& sets);
  Result<int64_t> DeleteOne();
  // WHERE text with placeholders numbered from vals.size(); appends values.
  std::string WhereSql(std::vector<Value>& vals, bool with_soft_delete) const;
  std::vector<int> ReadColumns() const;
  std::string SelectSql(const std::vector<int>& cols, std::vector<Value>& vals, bool first_by_key) const;
  Status Run(const std::vector<int>& cols, const std::string& sql, const std::vector<Value>& vals,
             const std::function<Status(const Cells&)>& row);
  bool Included(const std::string& column) const;
  Result<uint64_t> InsertRow(const std::vector<Value>& row, bool ignore, int64_t* affected);
  Result<int64_t> UpdateRow(const std::vector<Value>& row, const std::vector<bool>& use, const Value* key);
  const Schema& schema() const { return *schema_; }

  DB db_;
  const Schema* schema_ = nullptr;
  std::string table_;
  std::vector<Cond> conds_;
  std::vector<std::string> order_;
  int64_t limit_ = -1, offset_ = 0;
  bool unscoped_ = false;
  std::vector<std::string> select_, omit_;
  std::optional<Error> err_;
};

// ---- templates ----

template <class T> Query DB::Model() const { return Query(*this, &SchemaOf<T>(), TableName<T>()); }
template <class T> Status DB::Create(T& obj) const { return Model<T>().Create(obj); }
template <class T> Status DB::Create(std::vector<T>& objs) const {
  for (auto& o : objs) {
    auto st = Create(o);
    if (!st.ok()) return st;
  }
  return Ok();
}
template <class T> Result<bool> DB::CreateIgnore(T& obj) const { return Model<T>().CreateIgnore(obj); }
template <class T> Status DB::Save(T& obj) const { return Model<T>().Save(obj); }
template <class T> Status DB::First(T& obj) const { return Model<T>().First(obj); }

template <class... T> Status DB::AutoMigrate() const {
  Status st;
  ((st.ok() ? (void)(st = MigrateSchema(SchemaOf<T>())) : (void)0), ...);
  return st;
}

template <class T> Status Query::First(T& obj) {
  auto cols = ReadColumns();
  std::vector<Value> vals;
  std::string sql = SelectSql(cols, vals, true);
  bool found = false;
  auto st = Run(cols, sql, vals, [&](const Cells& c) {
    found = true;
    return DecodeRow(obj, schema(), db_.dialect(), c, cols);
  });
  if (!st.ok()) return st;
  if (!found) return Error(std::string(kNotFound), std::string(kNotFound));
  return Ok();
}

template <class T> Status Query::Take(T& obj) {
  if (limit_ < 0) limit_ = 1;
  auto cols = ReadColumns();
  std::vector<Value> vals;
  std::string sql = SelectSql(cols, vals, false);
  bool found = false;
  auto st = Run(cols, sql, vals, [&](const Cells& c) {
    if (found) return Ok();
    found = true;
    return DecodeRow(obj, schema(), db_.dialect(), c, cols);
  });
  if (!st.ok()) return st;
  if (!found) return Error(std::string(kNotFound), std::string(kNotFound));
  return Ok();
}

template <class T> Status Query::FindOne(std::vector<T>& out) {
  auto cols = ReadColumns();
  std::vector<Value> vals;
  std::string sql = SelectSql(cols, vals, false);
  std::vector<T> rows;
  auto st = Run(cols, sql, vals, [&](const Cells& c) {
    T obj{};
    auto s = DecodeRow(obj, schema(), db_.dialect(), c, cols);
    if (s.ok()) rows.push_back(std::move(obj));
    return s;
  });
  if (!st.ok()) return st;
  out = std::move(rows);
  return Ok();
}

template <class T> Status Query::Find(std::vector<T>& out) {
  // Parts of a list come back one after the other: only an unordered,
  // unpaged read can be put together from them.
  std::optional<size_t> cond;
  if (order_.empty() && limit_ < 0 && offset_ == 0 && !err_) cond = SplitList(0);
  if (!cond) return FindOne(out);
  auto parts = ListParts(*cond, 0);
  std::vector<T> all;
  auto st = db_.Transaction([&](DB& tx) -> Status {
    for (auto& q : parts) {
      q.db_ = tx;
      std::vector<T> some;
      if (auto s = q.FindOne(some); !s.ok()) return s;
      for (auto& x : some) all.push_back(std::move(x));
    }
    return Ok();
  });
  if (!st.ok()) return st;
  out = std::move(all);
  return Ok();
}

namespace detail {
// Time stamps and column defaults of a row about to be inserted.
template <class T>
Status PrepareInsert(T& obj, const Schema& s, const Dialect& d) {
  Time now = Time::Now();
  auto nz = NonZeroColumns(obj);
  if (s.created_at >= 0 && !nz[static_cast<size_t>(s.created_at)]) SetColumnTime(obj, static_cast<size_t>(s.created_at), now);
  if (s.updated_at >= 0 && !nz[static_cast<size_t>(s.updated_at)]) SetColumnTime(obj, static_cast<size_t>(s.updated_at), now);
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const auto& c = s.columns[i];
    if (c.default_value && !nz[i] && !c.nullable) {
      auto st = SetColumnText(obj, i, *c.default_value, d);
      if (!st.ok()) return st;
    }
  }
  return Ok();
}
}  // namespace detail

template <class T> Status Query::Create(T& obj) {
  auto st = detail::PrepareInsert(obj, schema(), db_.dialect());
  if (!st.ok()) return st;
  auto id = InsertRow(EncodeRow(obj, schema()), false, nullptr);
  if (!id.ok()) return id.error();
  if (*id != 0 && schema().pk >= 0) (void)SetColumnText(obj, static_cast<size_t>(schema().pk), std::to_string(*id), db_.dialect());
  return Ok();
}

template <class T> Result<bool> Query::CreateIgnore(T& obj) {
  auto st = detail::PrepareInsert(obj, schema(), db_.dialect());
  if (!st.ok()) return st.error();
  int64_t affected = 0;
  auto id = InsertRow(EncodeRow(obj, schema()), true, &affected);
  if (!id.ok()) return id.error();
  if (*id != 0 && affected > 0 && schema().pk >= 0)
    (void)SetColumnText(obj, static_cast<size_t>(schema().pk), std::to_string(*id), db_.dialect());
  return affected > 0;
}

template <class T> Status Query::Save(T& obj) {
  const Schema& s = schema();
  auto nz = NonZeroColumns(obj);
  if (s.pk < 0 || !nz[static_cast<size_t>(s.pk)]) return Create(obj);
  if (s.updated_at >= 0) SetColumnTime(obj, static_cast<size_t>(s.updated_at), Time::Now());
  if (s.created_at >= 0 && !nz[static_cast<size_t>(s.created_at)])
    SetColumnTime(obj, static_cast<size_t>(s.created_at), Time::Now());
  auto row = EncodeRow(obj, s);
  std::vector<bool> use(row.size(), true);
  use[static_cast<size_t>(s.pk)] = false;
  if (s.created_at >= 0) use[static_cast<size_t>(s.created_at)] = false;
  auto n = UpdateRow(row, use, &row[static_cast<size_t>(s.pk)]);
  if (!n.ok()) return n.error();
  if (*n == 0) {
    // No row of that key (or nothing changed on MySQL): insert unless present.
    Query probe(db_, schema_, table_);
    probe.Unscoped();
    probe.WhereEq(s.columns[static_cast<size_t>(s.pk)].name, row[static_cast<size_t>(s.pk)]);
    auto c = probe.Count();
    if (!c.ok()) return c.error();
    if (*c == 0) return Create(obj);
  }
  return Ok();
}

template <class T> Result<int64_t> Query::Updates(const T& values) {
  const Schema& s = schema();
  T copy = values;
  if (s.updated_at >= 0) SetColumnTime(copy, static_cast<size_t>(s.updated_at), Time::Now());
  auto nz = NonZeroColumns(copy);
  auto row = EncodeRow(copy, s);
  std::vector<bool> use = nz;
  const Value* key = nullptr;
  if (s.pk >= 0) {
    use[static_cast<size_t>(s.pk)] = false;
    if (nz[static_cast<size_t>(s.pk)]) key = &row[static_cast<size_t>(s.pk)];
  }
  if (s.created_at >= 0) use[static_cast<size_t>(s.created_at)] = false;
  if (s.deleted_at >= 0) use[static_cast<size_t>(s.deleted_at)] = false;
  return UpdateRow(row, use, key);
}

template <class T> Result<int64_t> Query::Delete(const T& obj) {
  const Schema& s = schema();
  if (s.pk < 0) return Error("record " + s.name + " has no key");
  auto row = EncodeRow(obj, s);
  WhereEq(s.columns[static_cast<size_t>(s.pk)].name, row[static_cast<size_t>(s.pk)]);
  return Delete();
}

}  // namespace kvz::orm
