/*
 * Implements the SQLite driver behind the SQL layer's Driver interface. SqliteDriver keeps a pool
 * of idle Conn objects, each an SQLite handle with its own prepared-statement cache, and lends one
 * out per Exec or Query, or hands one to a SqliteTx for the whole transaction. Every statement
 * goes through Run: it prepares or reuses the statement, binds the arguments with Bind, steps
 * through the rows, hands each row to the caller as a StmtRow, and resets the statement.
 * StmtRow::Scan converts each column into the kind of Holder the caller chose. A transaction gives
 * its connection back to the pool when it commits, rolls back or is destroyed.
 */
#include "model/system/ent/sql/sqlite.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/system/ent/errors.h"
#include "model/system/ent/sql/builder.h"
#include "utils/quote.h"

namespace kvz::ent::sql {

// The holder's type name, used where a message has to name what a column was scanned into; a kind
// outside the switch gives "?".
std::string_view Holder::TypeName() const {
  switch (kind) {
    case HolderKind::NullInt64: return "sql::NullInt64";
    case HolderKind::NullString: return "sql::NullString";
    case HolderKind::NullTime: return "sql::NullTime";
    case HolderKind::NullBool: return "sql::NullBool";
    case HolderKind::NullFloat64: return "sql::NullFloat64";
    case HolderKind::RawBytes: return "sql::RawBytes";
    case HolderKind::Any: return "sql::Any";
  }
  return "?";
}

// Converts a scanned holder into a Value. An Any holder already carries a Value, NULL included, so
// it is returned as it is. Every other kind gives the null Value when the column was NULL,
// whatever its stale field holds.
Value Holder::Plain() const {
  if (kind == HolderKind::Any) return any;
  if (!valid) return Value();
  switch (kind) {
    case HolderKind::NullInt64: return Value::Int64(i);
    case HolderKind::NullString:
    case HolderKind::RawBytes: return Value::String(s);
    case HolderKind::NullTime: return Value::Time(t);
    case HolderKind::NullBool: return Value::Bool(b);
    case HolderKind::NullFloat64: return Value::Float64(f);
    case HolderKind::Any: break;
  }
  return Value();
}

// Renders arguments for a log line, such as [5 ****** abc]. An argument marked secret is always
// masked, and any other value is cut to kMaxLoggedValue by CutForLog.
std::string ArgsText(const std::vector<Arg>& args) {
  std::string s = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i].secret ? "******" : utils::CutForLog(args[i].value().Text(), kMaxLoggedValue);
  }
  return s + "]";
}

// The base driver refuses transaction options; SqliteDriver overrides this and accepts them.
Result<std::shared_ptr<TxHandle>> Driver::BeginTx(const Context&, const TxOptions&) {
  return Error("sql: starting a transaction with options is not supported by the driver");
}

// Only the name "sqlite3" is known. The driver it returns opens no connection yet, so a bad file
// path shows up at the first statement.
Result<std::shared_ptr<Driver>> OpenDB(std::string_view driver_name, std::string_view dsn) {
  if (driver_name != "sqlite3") return Error("sql: unknown driver \"" + std::string(driver_name) + "\" (forgotten import?)");
  return NewSqliteDriver(std::string(dsn));
}

// Parses the query part after the first '?'. For example "file:x.db?_fk=1&_busy_timeout=250" gives
// foreign_keys true and busy_timeout_ms 250. Keys it does not know are ignored, and a name without
// '?' keeps every default.
SqliteOptions ParseSqliteDSN(std::string_view dsn) {
  SqliteOptions o;
  size_t q = dsn.find('?');
  if (q == std::string_view::npos) return o;
  std::string_view rest = dsn.substr(q + 1);
  // Each pass takes one key=value pair. A pair without '=' has an empty value, which reads as off
  // for a switch and as 0 ms for a timeout.
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view kv = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = kv.find('=');
    std::string_view k = kv.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : kv.substr(eq + 1);
    // Only these exact spellings turn a switch on; "0", "false" or anything else turns it off.
    bool on = v == "1" || v == "true" || v == "TRUE" || v == "yes" || v == "on";
    if (k == "_fk" || k == "_foreign_keys") o.foreign_keys = on;
    // Any non-digit character makes ms -1, and then the default is kept. For example "_timeout=5s"
    // leaves 5000.
    if (k == "_busy_timeout" || k == "_timeout") {
      int ms = 0;
      for (char c : v) {
        if (c < '0' || c > '9') { ms = -1; break; }
        ms = ms * 10 + (c - '0');
        // Reading stops at the first prefix above an hour, which keeps ms from overflowing.
        // "99999999999" stops after seven digits and stores 9999999.
        if (ms > 3600000) break;
      }
      if (ms >= 0) o.busy_timeout_ms = ms;
    }
  }
  return o;
}

namespace {

// Builds an Error from an SQLite result code. Extended codes are on, so the low byte is the
// primary code: SQLITE_CONSTRAINT_UNIQUE (2067) masks to 19, SQLITE_CONSTRAINT, and gets
// kConstraintKind, which IsConstraintError tests.
Error SqliteError(sqlite3* db, int rc) {
  // With a handle, SQLite's last message for that connection is more specific than the generic
  // text for the code.
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int primary = rc & 0xff;
  std::string kind = primary == SQLITE_CONSTRAINT ? std::string(kConstraintKind) : "sqlite3";
  return Error(std::move(msg), std::move(kind));
}

// kvz_instant(x): the instant form of a time column's value (see
// Instant). Integers are Unix seconds, as the row reader takes them.
void InstantFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Integers are read as Unix seconds and text is parsed by InstantText. NULL, reals, blobs and
  // text that InstantText refuses all return NULL.
  sqlite3_value* v = argv[0];
  std::optional<std::string> out;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out = InstantText(kvz::Time::FromUnix(sqlite3_value_int64(v)));
      break;
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_value_text(v);
      int n = sqlite3_value_bytes(v);
      out = InstantText(std::string_view(reinterpret_cast<const char*>(p ? p : reinterpret_cast<const unsigned char*>("")),
                                         static_cast<size_t>(n)));
      break;
    }
    default: break;
  }
  if (!out) {
    sqlite3_result_null(ctx);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, because out is destroyed when the function
  // returns.
  sqlite3_result_text64(ctx, out->data(), out->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// One SQLite connection and its statement cache. It is opened with SQLITE_OPEN_NOMUTEX, so only
// one thread may use it at a time; the pool and the transaction mutex see to that.
class Conn {
 public:
  ~Conn() {
    // Cached statements must be finalized before the handle is closed, or the close is deferred.
    for (auto& [_, st] : stmts_) sqlite3_finalize(st);
    if (db_) sqlite3_close_v2(db_);
  }

  static Result<std::unique_ptr<Conn>> Open(const std::string& dsn, const SqliteOptions& o) {
    auto c = std::make_unique<Conn>();
    // SQLite usually fills db_ even when the open fails, so the error message can be read from it,
    // and the Conn's destructor closes it when c is dropped.
    int rc = sqlite3_open_v2(dsn.c_str(), &c->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      Error e = SqliteError(c->db_, rc);
      return e;
    }
    // Extended codes make SqliteError's low-byte masking meaningful and the messages more
    // specific.
    sqlite3_extended_result_codes(c->db_, 1);
    // A locked database is retried for up to this many milliseconds before SQLITE_BUSY is
    // returned.
    sqlite3_busy_timeout(c->db_, o.busy_timeout_ms);
    // Registers kvz_instant on every connection, because SQLite functions are per connection. A
    // statement using it on a connection without it would fail to prepare. It takes one argument
    // and depends only on that argument, hence the deterministic flag.
    rc = sqlite3_create_function_v2(c->db_, std::string(kInstantFunction).c_str(), 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, InstantFunction,
                                    nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqliteError(c->db_, rc);
    // The "_fk" switch of the data source name is not SQLite's own: turn the
    // enforcement on by hand, once per connection.
    if (o.foreign_keys) {
      if (auto st = c->ExecSimple("PRAGMA foreign_keys = ON"); !st.ok()) return st.error();
    }
    return c;
  }

  Status ExecSimple(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      // The message from sqlite3_exec is allocated by SQLite and must be freed by sqlite3_free.
      sqlite3_free(err);
      return Error(std::move(msg), (rc & 0xff) == SQLITE_CONSTRAINT ? std::string(kConstraintKind) : "sqlite3");
    }
    return Ok();
  }

  // Returns a prepared statement owned by the cache; the caller must not finalize it. The cache is
  // keyed by the exact SQL text, so texts that differ only in spacing are prepared separately.
  Result<sqlite3_stmt*> Prepare(std::string_view sql) {
    // Statements tend to repeat back to back (a loop of inserts).
    if (last_ && last_->first == sql) return last_->second;
    // Hash and std::equal_to<> are transparent, so a lookup by string_view builds no std::string.
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) {
      last_ = &*it;
      return it->second;
    }
    // At 128 statements the whole cache is dropped instead of evicting one entry. This happens
    // only between statements, since Run resets the statement before the connection is used again.
    if (stmts_.size() >= 128) {
      for (auto& [_, st] : stmts_) sqlite3_finalize(st);
      stmts_.clear();
      last_ = nullptr;
    }
    sqlite3_stmt* st = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused many
    // times.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                nullptr);
    if (rc != SQLITE_OK) return SqliteError(db_, rc);
    // SQL made only of whitespace or comments prepares to a null statement without an error.
    if (!st) return Error("sql: empty statement");
    // last_ points into a node of the map, and nodes keep their addresses when the map rehashes,
    // so it stays valid until the cache is cleared.
    last_ = &*stmts_.emplace(std::string(sql), st).first;
    return st;
  }

  sqlite3* db() const { return db_; }

 private:
  // A transparent hash, so find(string_view) hashes the view the same way as the stored strings.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*, Hash, std::equal_to<>> stmts_;
  // The most recently prepared or found entry; Prepare's fast path compares against it first.
  const std::pair<const std::string, sqlite3_stmt*>* last_ = nullptr;
};

// Texts that a statement's arguments are turned into for binding (times,
// lists): kept for the whole run, because every step of the statement reads
// what was bound.
class BoundTexts {
 public:
  // Returns a fresh string whose address stays fixed for the BoundTexts' lifetime. The first four
  // live inline, so most statements allocate nothing here.
  std::string& Next() {
    if (used_ < kInline) return inline_[used_++];
    // Each extra string is held through its own unique_ptr, so growing more_ does not move strings
    // that are already bound.
    return *more_.emplace_back(std::make_unique<std::string>());
  }

 private:
  static constexpr size_t kInline = 4;
  std::string inline_[kInline];
  size_t used_ = 0;
  std::vector<std::unique_ptr<std::string>> more_;  // stable addresses
};

std::string StringsJSON(const std::vector<std::string>& l) {
  std::string s = "[";
  for (size_t k = 0; k < l.size(); ++k) {
    if (k) s += ',';
    s += '"';
    for (char c : l[k]) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') { s += '\\'; s += c; }
      else if (u < 0x20) { char b[8]; snprintf(b, sizeof b, "\\u%04x", u); s += b; }
      else s += c;
    }
    s += '"';
  }
  s += ']';
  return s;
}

// Binds every argument. Texts are bound without a copy: the arguments and
// the bound texts outlive the run, and the run clears the bindings at its
// end so that no statement keeps a pointer into them.
Status Bind(sqlite3* db, sqlite3_stmt* st, const std::vector<Arg>& args, BoundTexts& texts) {
  // The argument count must equal the number of placeholders; a mismatch is reported before
  // anything is bound.
  int n = sqlite3_bind_parameter_count(st);
  if (n != static_cast<int>(args.size()))
    return Error("sql: expected " + std::to_string(n) + " arguments, got " + std::to_string(args.size()));
  auto bind_text = [&](int i, const std::string& s) {
    return sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
  };
  // SQLite parameters are numbered from 1, hence i + 1 throughout.
  for (int i = 0; i < n; ++i) {
    const Value& v = args[i].value();
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case Kind::Null: rc = sqlite3_bind_null(st, i + 1); break;
      case Kind::String: rc = bind_text(i + 1, v.str()); break;
      case Kind::Time: {
        // Times and lists are turned into text first; the text is kept in texts because
        // SQLITE_STATIC does not copy it.
        std::string& s = texts.Next();
        s = v.time().SQLite();
        rc = bind_text(i + 1, s);
        break;
      }
      case Kind::Bool: rc = sqlite3_bind_int64(st, i + 1, v.boolean() ? 1 : 0); break;
      case Kind::Int:
      case Kind::Int64:
      case Kind::Int8: rc = sqlite3_bind_int64(st, i + 1, v.i64()); break;
      case Kind::Uint: rc = sqlite3_bind_int64(st, i + 1, static_cast<sqlite3_int64>(v.u64())); break;
      case Kind::Float64: rc = sqlite3_bind_double(st, i + 1, v.f64()); break;
      case Kind::Strings: {
        std::string& s = texts.Next();
        s = StringsJSON(v.strs());
        rc = bind_text(i + 1, s);
        break;
      }
    }
    if (rc != SQLITE_OK) return SqliteError(db, rc);
  }
  return Ok();
}

// A view of the statement's current row; it is valid only between a SQLITE_ROW step and the next
// step or reset.
class StmtRow : public Row {
 public:
  explicit StmtRow(sqlite3_stmt* st) : st_(st) {}
  int ColumnCount() const override { return sqlite3_column_count(st_); }
  std::string_view ColumnName(int i) const override {
    const char* n = sqlite3_column_name(st_, i);
    return n ? n : "";
  }
  // Fills the holder according to the holder's kind, not the column's declared type. For each kind
  // a NULL column sets valid false and a zero value.
  Status Scan(int i, Holder& h) const override {
    int t = sqlite3_column_type(st_, i);
    // Column type is read before any conversion, because sqlite3_column_text can change a numeric
    // column's stored form.
    h.valid = t != SQLITE_NULL;
    // The column's text, valid until the next call on the statement.
    auto view = [&] {
      const unsigned char* p = sqlite3_column_text(st_, i);
      int n = sqlite3_column_bytes(st_, i);
      return std::string_view(reinterpret_cast<const char*>(p ? p : reinterpret_cast<const unsigned char*>("")),
                              static_cast<size_t>(n));
    };
    auto text = [&] { return std::string(view()); };
    switch (h.kind) {
      case HolderKind::NullInt64:
        if (!h.valid) { h.i = 0; return Ok(); }
        if (t == SQLITE_INTEGER) h.i = sqlite3_column_int64(st_, i);
        // SQLite's own conversion saturates a real that no integer can hold
        // (an addition that overflowed turns the column into a real).
        else if (t == SQLITE_FLOAT) h.i = sqlite3_column_int64(st_, i);
        else {
          // Text has to be a whole base-10 integer. "12a", "" and values out of long long range
          // (errno ERANGE) are errors naming the column.
          std::string s = text();
          char* end = nullptr;
          // errno is cleared so that an ERANGE left by an earlier call is not taken as this call's
          // overflow.
          errno = 0;
          long long v = strtoll(s.c_str(), &end, 10);
          if (s.empty() || *end || errno) return Error("sql: converting column " + std::string(ColumnName(i)) + " text \"" + s + "\" to an integer");
          h.i = v;
        }
        return Ok();
      case HolderKind::NullFloat64:
        if (!h.valid) { h.f = 0; return Ok(); }
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) h.f = sqlite3_column_double(st_, i);
        else {
          std::string s = text();
          char* end = nullptr;
          double v = strtod(s.c_str(), &end);
          if (s.empty() || *end) return Error("sql: converting column " + std::string(ColumnName(i)) + " text \"" + s + "\" to a float");
          h.f = v;
        }
        return Ok();
      case HolderKind::NullBool:
        if (!h.valid) { h.b = false; return Ok(); }
        // Numeric columns are true when non-zero, so 0.5 reads as 0 through the int64 conversion
        // and gives false.
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) h.b = sqlite3_column_int64(st_, i) != 0;
        else {
          std::string s = text();
          // Only these exact texts are accepted; "yes" or " 1" is an error.
          if (s == "1" || s == "true" || s == "TRUE" || s == "t") h.b = true;
          else if (s == "0" || s == "false" || s == "FALSE" || s == "f") h.b = false;
          else return Error("sql: converting column " + std::string(ColumnName(i)) + " text \"" + s + "\" to a bool");
        }
        return Ok();
      case HolderKind::NullString:
      case HolderKind::RawBytes:
        // In place: a holder read row after row keeps its capacity.
        if (h.valid) h.s.assign(view());
        else h.s.clear();
        return Ok();
      case HolderKind::NullTime:
        if (!h.valid) { h.t = kvz::Time(); return Ok(); }
        // An integer column is taken as Unix seconds, as kvz_instant does; text must parse as an
        // SQLite time.
        if (t == SQLITE_INTEGER) { h.t = kvz::Time::FromUnix(sqlite3_column_int64(st_, i)); return Ok(); }
        {
          std::string_view s = view();
          auto r = kvz::Time::ParseSQLite(s);
          if (!r.ok())
            return Error("sql: converting column " + std::string(ColumnName(i)) + " text \"" + std::string(s) +
                         "\" to a time: " + r.error().text());
          h.t = *r;
        }
        return Ok();
      case HolderKind::Any:
        switch (t) {
          case SQLITE_NULL: h.any = Value(); break;
          case SQLITE_INTEGER: h.any = Value::Int64(sqlite3_column_int64(st_, i)); break;
          case SQLITE_FLOAT: h.any = Value::Float64(sqlite3_column_double(st_, i)); break;
          // TEXT and BLOB columns both become a String Value.
          default: h.any = Value::String(text()); break;
        }
        return Ok();
    }
    return Ok();
  }

 private:
  sqlite3_stmt* st_;
};

// Runs one statement on a connection; rows go to fn when given.
Status Run(Conn& c, const Context& ctx, std::string_view query, const std::vector<Arg>& args, const RowFunc* fn,
           ExecResult* res) {
  // A context that is already cancelled or expired stops the statement before a connection's cache
  // is touched.
  if (auto e = ctx.Err(); !e.ok()) return e;
  auto st = c.Prepare(query);
  if (!st.ok()) return st.error();
  sqlite3_stmt* s = *st;
  // Declared before the guard: the bound texts must outlive the reset.
  BoundTexts texts;
  // Whatever way Run returns, the statement is reset and its bindings cleared, so a cached
  // statement never keeps pointers into args or texts. The guard is destroyed before texts,
  // because locals are destroyed in reverse order.
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } reset{s};
  // A bind failure returns here and the guard still resets the partly bound statement.
  if (auto b = Bind(c.db(), s, args, texts); !b.ok()) return b;
  StmtRow row(s);
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    // An error from fn stops stepping; the reset then abandons the rest of the rows.
    if (rc == SQLITE_ROW) {
      if (fn) {
        if (auto e = (*fn)(row); !e.ok()) return e;
      }
      continue;
    }
    // Any other code, such as SQLITE_BUSY after the timeout or a constraint failure, ends the run
    // as an error.
    return SqliteError(c.db(), rc);
  }
  // Both values are per connection. They are read before the connection can be released, so
  // another user's statement cannot change them in between.
  if (res) {
    res->rows_affected = sqlite3_changes64(c.db());
    res->last_insert_id = sqlite3_last_insert_rowid(c.db());
  }
  return Ok();
}

class SqliteDriver;

// A transaction that owns one connection until End. It keeps the driver alive through db_, so it
// can give the connection back even after every other reference to the driver is gone.
class SqliteTx : public TxHandle {
 public:
  SqliteTx(std::shared_ptr<SqliteDriver> db, std::unique_ptr<Conn> c, bool read_only)
      : db_(std::move(db)), conn_(std::move(c)), read_only_(read_only) {}
  ~SqliteTx() override;

  Status Exec(const Context& ctx, std::string_view q, const std::vector<Arg>& args, ExecResult* res) override {
    std::lock_guard lk(mu_);
    // mu_ serializes the statements of one transaction, since its Conn allows one user at a time;
    // after End, conn_ is null and every call is refused here.
    if (done_) return Error(kDoneText);
    return Run(*conn_, ctx, q, args, nullptr, res);
  }
  Status Query(const Context& ctx, std::string_view q, const std::vector<Arg>& args, const RowFunc& fn) override {
    std::lock_guard lk(mu_);
    if (done_) return Error(kDoneText);
    return Run(*conn_, ctx, q, args, &fn, nullptr);
  }
  // SQLite has no nested BEGIN, so a nested transaction is always refused.
  Result<std::shared_ptr<TxHandle>> Tx(const Context&) override {
    return Error("sql: cannot start a transaction within a transaction");
  }
  // Close does not end the transaction; only Commit, Rollback or the destructor give the
  // connection back.
  Status Close() override { return Ok(); }
  std::string Dialect() const override { return "sqlite3"; }

  Status Commit() override { return End("COMMIT"); }
  Status Rollback() override { return End("ROLLBACK"); }

 private:
  static constexpr const char* kDoneText = "sql: transaction has already been committed or rolled back";
  Status End(const char* what);

  std::shared_ptr<SqliteDriver> db_;
  std::unique_ptr<Conn> conn_;
  bool read_only_;
  std::mutex mu_;
  bool done_ = false;
};

// Connections are opened on demand and pooled. The pool never caps how many are open at once; it
// caps only how many idle ones are kept.
class SqliteDriver : public Driver, public std::enable_shared_from_this<SqliteDriver> {
 public:
  explicit SqliteDriver(std::string dsn) : dsn_(std::move(dsn)), opts_(ParseSqliteDSN(dsn_)) {}

  Status Exec(const Context& ctx, std::string_view q, const std::vector<Arg>& args, ExecResult* res) override {
    auto c = Acquire();
    if (!c.ok()) return c.error();
    Status st = Run(**c, ctx, q, args, nullptr, res);
    Release(std::move(*c));
    return st;
  }
  Status Query(const Context& ctx, std::string_view q, const std::vector<Arg>& args, const RowFunc& fn) override {
    auto c = Acquire();
    if (!c.ok()) return c.error();
    Status st = Run(**c, ctx, q, args, &fn, nullptr);
    Release(std::move(*c));
    return st;
  }
  Result<std::shared_ptr<TxHandle>> Tx(const Context& ctx) override { return Begin(ctx, TxOptions{}); }
  Result<std::shared_ptr<TxHandle>> BeginTx(const Context& ctx, const TxOptions& o) override { return Begin(ctx, o); }
  Status Close() override {
    std::lock_guard lk(mu_);
    closed_ = true;
    idle_.clear();
    return Ok();
  }
  std::string Dialect() const override { return "sqlite3"; }

  // Reuses the most recently released connection if one is idle. Otherwise it opens a new one
  // outside the lock, so a slow open does not block other callers.
  Result<std::unique_ptr<Conn>> Acquire() {
    {
      std::lock_guard lk(mu_);
      if (closed_) return Error("sql: database is closed");
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
      }
    }
    return Conn::Open(dsn_, opts_);
  }
  void Release(std::unique_ptr<Conn> c) {
    std::lock_guard lk(mu_);
    // At most max_idle (4 by default) connections are kept. Extra ones, and every one released
    // after Close, are destroyed here, which closes them.
    if (!closed_ && idle_.size() < opts_.max_idle) idle_.push_back(std::move(c));
  }

 private:
  // Holds one pooled connection for the transaction's whole life.
  Result<std::shared_ptr<TxHandle>> Begin(const Context& ctx, const TxOptions& o) {
    if (auto e = ctx.Err(); !e.ok()) return e.error();
    auto c = Acquire();
    if (!c.ok()) return c.error();
    // SQLite transactions are serializable whatever level is asked for. A
    // writing transaction takes the write lock at once, so that two of them
    // wait for each other instead of failing on the upgrade.
    if (o.read_only) {
      // query_only makes SQLite refuse writes on this connection. It stays set until End turns it
      // off.
      if (auto st = (*c)->ExecSimple("PRAGMA query_only = ON"); !st.ok()) return st.error();
      if (auto st = (*c)->ExecSimple("BEGIN"); !st.ok()) {
        (void)(*c)->ExecSimple("PRAGMA query_only = OFF");
        Release(std::move(*c));
        return st.error();
      }
    } else if (auto st = (*c)->ExecSimple("BEGIN IMMEDIATE"); !st.ok()) {
      Release(std::move(*c));
      return st.error();
    }
    // shared_from_this requires that the driver itself be owned by a shared_ptr, which
    // NewSqliteDriver guarantees.
    return std::shared_ptr<TxHandle>(std::make_shared<SqliteTx>(shared_from_this(), std::move(*c), o.read_only));
  }

  std::string dsn_;
  SqliteOptions opts_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> idle_;
  bool closed_ = false;
};

// Ends the transaction once. done_ is set before the SQL runs, so a failed COMMIT cannot be
// retried or followed by a Rollback call.
Status SqliteTx::End(const char* what) {
  std::lock_guard lk(mu_);
  if (done_) return Error(kDoneText);
  done_ = true;
  Status st = conn_->ExecSimple(what);
  // A COMMIT that fails, for example on SQLITE_BUSY, can leave the transaction open; the ROLLBACK
  // makes sure the connection goes back to the pool outside any transaction.
  if (!st.ok() && std::strcmp(what, "COMMIT") == 0) (void)conn_->ExecSimple("ROLLBACK");
  // Restores write access before the connection is reused by someone else.
  if (read_only_) (void)conn_->ExecSimple("PRAGMA query_only = OFF");
  // Moving conn_ out leaves it null; the done_ check keeps any later call from touching it.
  db_->Release(std::move(conn_));
  return st;
}

SqliteTx::~SqliteTx() {
  // A transaction that nobody ends would keep the write lock and its
  // connection forever: roll it back.
  if (!done_) (void)End("ROLLBACK");
}

}  // namespace

// The connection options are parsed from dsn here, once; nothing is opened until the first
// statement or transaction.
std::shared_ptr<Driver> NewSqliteDriver(std::string dsn) { return std::make_shared<SqliteDriver>(std::move(dsn)); }

}  // namespace kvz::ent::sql
