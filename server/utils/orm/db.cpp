#include "utils/orm/db.h"

#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <set>

#include <fmt/format.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "utils/orm/pool.h"
#include "utils/quote.h"

namespace kvz::orm {

struct DB::State {
  Dialect dialect;
  Options opts;
  std::shared_ptr<Pool> pool;
  std::atomic<size_t> max_bound{0};
};

const std::optional<std::string>* Row::Get(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == column) return &values[i];
  return nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

// Storage for bound values that lives as long as the statement.
struct Binder {
  std::deque<long long> ll;
  std::deque<unsigned long long> ull;
  std::deque<double> dd;
  std::deque<std::string> ss;
  std::deque<soci::indicator> ind;

  void Bind(soci::statement& st, const Value& v, const Dialect& d) {
    ind.push_back(soci::i_ok);
    soci::indicator& in = ind.back();
    std::visit([&](const auto& x) {
      using X = std::decay_t<decltype(x)>;
      if constexpr (std::is_same_v<X, Null>) {
        in = soci::i_null;
        ss.emplace_back();
        st.exchange(soci::use(ss.back(), in));
      } else if constexpr (std::is_same_v<X, int64_t>) {
        ll.push_back(x);
        st.exchange(soci::use(ll.back(), in));
      } else if constexpr (std::is_same_v<X, uint64_t>) {
        if (d.kind() == Kind::Mysql || x > static_cast<uint64_t>(INT64_MAX)) {
          ull.push_back(x);
          st.exchange(soci::use(ull.back(), in));
        } else {
          ll.push_back(static_cast<long long>(x));
          st.exchange(soci::use(ll.back(), in));
        }
      } else if constexpr (std::is_same_v<X, bool>) {
        if (d.kind() == Kind::Postgres) {
          ss.emplace_back(x ? "true" : "false");
          st.exchange(soci::use(ss.back(), in));
        } else {
          ll.push_back(x ? 1 : 0);
          st.exchange(soci::use(ll.back(), in));
        }
      } else if constexpr (std::is_same_v<X, double>) {
        dd.push_back(x);
        st.exchange(soci::use(dd.back(), in));
      } else if constexpr (std::is_same_v<X, std::string>) {
        ss.push_back(x);
        st.exchange(soci::use(ss.back(), in));
      } else if constexpr (std::is_same_v<X, Time>) {
        ss.push_back(d.TimeText(x));
        st.exchange(soci::use(ss.back(), in));
      }
    }, v.v);
  }
};

bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// The column a "?" is compared with, read backwards from the placeholder:
// "password = ?", "u.api_key IN ?", "`sk` LIKE ?".
std::string ColumnBefore(const std::string& text, size_t pos) {
  static const std::set<std::string> kKeywords = {"in", "like", "not", "is", "ilike", "and", "or", "between"};
  size_t i = pos;
  for (int guard = 0; guard < 4; ++guard) {
    while (i > 0 && !IdentChar(text[i - 1]) && text[i - 1] != '`' && text[i - 1] != '"' && text[i - 1] != ']') --i;
    size_t end = i;
    while (i > 0 && (IdentChar(text[i - 1]) || text[i - 1] == '`' || text[i - 1] == '"' || text[i - 1] == '[' ||
                     text[i - 1] == ']'))
      --i;
    std::string tok;
    for (size_t k = i; k < end; ++k)
      if (text[k] != '`' && text[k] != '"' && text[k] != '[' && text[k] != ']') tok += text[k];
    auto dot = tok.rfind('.');
    if (dot != std::string::npos) tok = tok.substr(dot + 1);
    std::string low;
    for (char c : tok) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low.empty()) return "";
    if (!kKeywords.count(low)) return tok;
  }
  return "";
}

// Replaces each "?" outside quotes with the dialect's mark (":pN", or "?"
// on SQLite; lists with "(mark,...)"), appending the values; values compared with a secret column are marked.
Status Placeholders(const std::string& text, const std::vector<Arg>& args, std::string& out,
                    std::vector<Value>& vals, const Dialect& d) {
  size_t next = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    if (next >= args.size()) return Error("sql: fewer arguments than placeholders in \"" + text + "\"");
    const Arg& a = args[next++];
    bool secret = SecretColumn(ColumnBefore(text, i));
    auto add = [&](const Value& v) {
      Value b = v;
      if (secret) b.secret = true;
      out += d.Mark(vals.size());
      vals.push_back(std::move(b));
    };
    if (a.list) {
      out += '(';
      if (a.values.empty()) out += "NULL";
      for (size_t k = 0; k < a.values.size(); ++k) {
        if (k) out += ',';
        add(a.values[k]);
      }
      out += ')';
    } else {
      add(a.values.at(0));
    }
  }
  if (next != args.size()) return Error("sql: more arguments than placeholders in \"" + text + "\"");
  return Ok();
}

// "<column> IN ?" and nothing more: the rows it matches are the union of
// the rows each part of its list matches.
bool PlainInList(const std::string& text) {
  size_t marks = 0;
  for (char c : text) marks += c == '?';
  if (marks != 1) return false;
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end == 0 || text[end - 1] != '?') return false;
  --end;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end < 3 || std::tolower(static_cast<unsigned char>(text[end - 1])) != 'n' ||
      std::tolower(static_cast<unsigned char>(text[end - 2])) != 'i' ||
      !std::isspace(static_cast<unsigned char>(text[end - 3])))
    return false;
  end -= 3;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  size_t begin = 0;
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  if (begin == end) return false;
  for (size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (!IdentChar(c) && c != '`' && c != '"' && c != '[' && c != ']') return false;
  }
  return true;
}

// Equal for values that bind the same.
std::string ValueKey(const Value& v, const Dialect& d) {
  std::string k(1, static_cast<char>('0' + v.v.index()));
  std::visit([&](const auto& x) {
    using X = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<X, Null>) {
    } else if constexpr (std::is_same_v<X, std::string>) {
      k += x;
    } else if constexpr (std::is_same_v<X, Time>) {
      k += d.TimeText(x);
    } else if constexpr (std::is_same_v<X, double>) {
      k += fmt::format("{}", x);
    } else {
      k += std::to_string(x);
    }
  }, v.v);
  return k;
}

Error SqlError(const std::exception& e) {
  // The driver's text ends with the statement and every bound value in the
  // clear (while executing "..." with :1="..."): a password or a large body
  // would travel into replies and logs. The values are left out (the
  // statement log shows them, secrets masked, large ones cut), and the rest
  // is bounded.
  std::string_view what = e.what();
  if (size_t with = what.rfind("\" with :"); with != std::string_view::npos) what = what.substr(0, with + 1);
  std::string t = utils::CutForLog(what, kMaxLoggedStatement);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return Error(t, "sql");
}

bool DuplicateKey(const std::string& t) {
  return t.find("2627") != std::string::npos || t.find("2601") != std::string::npos ||
         t.find("duplicate key") != std::string::npos;
}

}  // namespace

// ---- DB ----

Result<DB> DB::Open(Kind kind, const std::string& text, Options opts) {
  DB db;
  db.state_ = std::make_shared<State>();
  db.state_->dialect = Dialect(kind, opts.default_string_size);
  db.state_->opts = std::move(opts);
  db.state_->pool = std::make_shared<Pool>(kind, text);
  db.state_->pool->SetMaxOpen(db.state_->opts.max_open_conns);
  db.state_->pool->SetMaxIdle(db.state_->opts.max_idle_conns);
  auto c = db.state_->pool->Acquire();
  if (!c.ok()) return c.error();
  size_t max_bound = db.state_->dialect.MaxBoundValues();
  if (kind == Kind::Sqlite) {
    // The library's build decides the limit (Debian's takes 250000).
    auto& sess = (*c)->session();
    auto* be = sess.get_backend_name() == "sqlite3" ? static_cast<soci::sqlite3_session_backend*>(sess.get_backend())
                                                    : nullptr;
    if (be && be->conn_) {
      int n = sqlite_api::sqlite3_limit(be->conn_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
      if (n > 0) max_bound = static_cast<size_t>(n);
    }
  }
  db.state_->max_bound = max_bound;
  return db;
}

size_t DB::MaxBoundValues() const { return state_ ? state_->max_bound.load() : dialect().MaxBoundValues(); }
void DB::SetMaxBoundValues(size_t n) { state_->max_bound = n; }

const Dialect& DB::dialect() const {
  static const Dialect none;
  return state_ ? state_->dialect : none;
}
const Options& DB::options() const {
  static const Options none;
  return state_ ? state_->opts : none;
}
void DB::SetMaxIdleConns(int n) {
  state_->opts.max_idle_conns = n;
  state_->pool->SetMaxIdle(n);
}
void DB::SetMaxOpenConns(int n) {
  state_->opts.max_open_conns = n;
  state_->pool->SetMaxOpen(n);
}
void DB::SetTableOptions(std::string o) { state_->opts.table_options = std::move(o); }
void DB::SetLogConfig(LogConfig log) { state_->opts.log = std::move(log); }

void DB::Close() {
  if (state_) state_->pool->Close();
}

template <class F>
auto DB::WithConn(F&& f) const {
  using R = decltype(f(std::declval<Conn&>()));
  if (!state_) return R(Error("sql: no database"));
  if (pinned_) return f(*pinned_);
  auto c = state_->pool->Acquire();
  if (!c.ok()) return R(c.error());
  return f(**c);
}

Status DB::Ping() const {
  return WithConn([&](Conn& c) -> Status {
    try {
      std::string one;
      std::string sql = "SELECT 1";
      c.session() << sql, soci::into(one);
      return Ok();
    } catch (const std::exception& e) {
      c.broken = true;
      return SqlError(e);
    }
  });
}

std::string DB::TableOf(const Schema& s) const {
  if (!s.fixed_table.empty()) return s.fixed_table;
  std::string base = SnakeCase(s.name);
  return options().table_prefix + (options().singular ? base : Plural(base));
}

Query DB::Table(std::string table) const {
  static const Schema empty;
  return Query(*this, &empty, std::move(table));
}

Result<int64_t> DB::ExecValues(const std::string& sql, const std::vector<Value>& vals) const {
  return WithConn([&](Conn& c) -> Result<int64_t> {
    auto t0 = Clock::now();
    int64_t rows = -1;
    std::optional<Error> err;
    if (options().on_statement) options().on_statement(sql, vals.size());
    try {
      soci::statement st(c.session());
      Binder b;
      for (const auto& v : vals) b.Bind(st, v, dialect());
      st.alloc();
      st.prepare(sql, soci::details::st_one_time_query);
      st.define_and_bind();
      st.execute(true);
      rows = st.get_affected_rows();
    } catch (const std::exception& e) {
      err = SqlError(e);
      if (!c.session().is_connected()) c.broken = true;
    }
    const auto& log = options().log;
    if (log.level != LogLevel::Silent)
      LogStatement(log, RenderSql(sql, vals, dialect()), Clock::now() - t0, rows, err ? &*err : nullptr);
    if (err) return *err;
    return rows;
  });
}

Status DB::QueryValues(const std::string& sql, const std::vector<Value>& vals, size_t ncols,
                       const std::function<Status(const Cells&)>& row) const {
  return WithConn([&](Conn& c) -> Status {
    auto t0 = Clock::now();
    int64_t rows = 0;
    std::optional<Error> err;
    Status cb;
    if (options().on_statement) options().on_statement(sql, vals.size());
    try {
      soci::statement st(c.session());
      std::vector<std::string> out(ncols);
      std::vector<soci::indicator> ind(ncols, soci::i_ok);
      for (size_t i = 0; i < ncols; ++i) st.exchange(soci::into(out[i], ind[i]));
      Binder b;
      for (const auto& v : vals) b.Bind(st, v, dialect());
      st.alloc();
      st.prepare(sql, soci::details::st_one_time_query);
      st.define_and_bind();
      bool got = st.execute(true);
      Cells cells(ncols);
      while (got) {
        ++rows;
        for (size_t i = 0; i < ncols; ++i) {
          if (ind[i] == soci::i_null) cells[i].reset();
          else cells[i] = out[i];
        }
        if (cb.ok()) cb = row(cells);
        got = st.fetch();
      }
    } catch (const std::exception& e) {
      err = SqlError(e);
      if (!c.session().is_connected()) c.broken = true;
    }
    const auto& log = options().log;
    if (log.level != LogLevel::Silent)
      LogStatement(log, RenderSql(sql, vals, dialect()), Clock::now() - t0, rows, err ? &*err : nullptr);
    if (err) return *err;
    return cb;
  });
}

Result<uint64_t> DB::InsertValues(const std::string& sql, const std::vector<Value>& vals, bool id_in_result,
                                  int64_t* affected) const {
  return WithConn([&](Conn& c) -> Result<uint64_t> {
    DB one = *this;
    std::shared_ptr<Conn> keep(std::shared_ptr<Conn>(), &c);  // the same connection, not owned
    one.pinned_ = keep;
    uint64_t id = 0;
    int64_t n = 0;
    if (id_in_result) {
      auto st = one.QueryValues(sql, vals, 1, [&](const Cells& cells) {
        ++n;
        if (cells[0]) id = std::strtoull(cells[0]->c_str(), nullptr, 10);
        return Ok();
      });
      if (!st.ok()) return st.error();
    } else {
      auto r = one.ExecValues(sql, vals);
      if (!r.ok()) return r.error();
      n = *r;
      if (n > 0 && (kind() == Kind::Sqlite || kind() == Kind::Mysql)) {
        std::string q = kind() == Kind::Sqlite ? "SELECT last_insert_rowid()" : "SELECT LAST_INSERT_ID()";
        LogConfig quiet;
        quiet.level = LogLevel::Silent;
        try {
          std::string v;
          c.session() << q, soci::into(v);
          id = std::strtoull(v.c_str(), nullptr, 10);
        } catch (const std::exception& e) {
          return SqlError(e);
        }
      }
    }
    if (affected) *affected = n;
    return id;
  });
}

Result<int64_t> DB::Exec(const std::string& sql, std::vector<Arg> args) const {
  std::string text;
  std::vector<Value> vals;
  auto st = Placeholders(sql, args, text, vals, dialect());
  if (!st.ok()) return st.error();
  return ExecValues(text, vals);
}

Result<std::vector<Row>> DB::Raw(const std::string& sql, std::vector<Arg> args) const {
  std::string text;
  std::vector<Value> vals;
  auto ps = Placeholders(sql, args, text, vals, dialect());
  if (!ps.ok()) return ps.error();
  return WithConn([&](Conn& c) -> Result<std::vector<Row>> {
    auto t0 = Clock::now();
    std::vector<Row> rows;
    std::optional<Error> err;
    if (options().on_statement) options().on_statement(text, vals.size());
    try {
      soci::row r;
      soci::statement st(c.session());
      st.exchange(soci::into(r));
      Binder b;
      for (const auto& v : vals) b.Bind(st, v, dialect());
      st.alloc();
      st.prepare(text, soci::details::st_one_time_query);
      st.define_and_bind();
      bool got = st.execute(true);
      while (got) {
        Row out;
        for (std::size_t i = 0; i < r.size(); ++i) {
          const auto& p = r.get_properties(i);
          out.columns.push_back(p.get_name());
          if (r.get_indicator(i) == soci::i_null) {
            out.values.emplace_back();
            continue;
          }
          std::string v;
          switch (p.get_data_type()) {
            case soci::dt_string: v = r.get<std::string>(i); break;
            case soci::dt_double: v = fmt::format("{}", r.get<double>(i)); break;
            case soci::dt_integer: v = std::to_string(r.get<int>(i)); break;
            case soci::dt_long_long: v = std::to_string(r.get<long long>(i)); break;
            case soci::dt_unsigned_long_long: v = std::to_string(r.get<unsigned long long>(i)); break;
            case soci::dt_date: {
              std::tm tm = r.get<std::tm>(i);
              v = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
              break;
            }
            default: break;
          }
          out.values.emplace_back(std::move(v));
        }
        rows.push_back(std::move(out));
        got = st.fetch();
      }
    } catch (const std::exception& e) {
      err = SqlError(e);
      if (!c.session().is_connected()) c.broken = true;
    }
    const auto& log = options().log;
    if (log.level != LogLevel::Silent)
      LogStatement(log, RenderSql(text, vals, dialect()), Clock::now() - t0, static_cast<int64_t>(rows.size()),
                   err ? &*err : nullptr);
    if (err) return *err;
    return rows;
  });
}

Status DB::Transaction(const std::function<Status(DB& tx)>& fn) const {
  if (!state_) return Error("sql: no database");
  if (pinned_) {
    DB tx = *this;
    return fn(tx);
  }
  auto c = state_->pool->Acquire();
  if (!c.ok()) return c.error();
  DB tx = *this;
  tx.pinned_ = *c;
  try {
    (*c)->session().begin();
  } catch (const std::exception& e) {
    (*c)->broken = true;
    return SqlError(e);
  }
  Status st;
  try {
    st = fn(tx);
  } catch (...) {
    try { (*c)->session().rollback(); } catch (...) { (*c)->broken = true; }
    throw;
  }
  if (st.ok()) {
    try {
      (*c)->session().commit();
    } catch (const std::exception& e) {
      try { (*c)->session().rollback(); } catch (...) { (*c)->broken = true; }
      return SqlError(e);
    }
    return Ok();
  }
  try {
    (*c)->session().rollback();
  } catch (...) {
    (*c)->broken = true;
  }
  return st;
}

// ---- migration ----

static Result<int64_t> CountOf(const DB& db, const std::string& sql, const std::vector<Value>& vals) {
  int64_t n = 0;
  auto st = db.QueryValues(sql, vals, 1, [&](const Cells& c) {
    if (c[0]) n = std::strtoll(c[0]->c_str(), nullptr, 10);
    return Ok();
  });
  if (!st.ok()) return st.error();
  return n;
}

Result<bool> DB::HasTable(const std::string& table) const {
  auto n = CountOf(*this, dialect().HasTableSql(), {Value(table)});
  if (!n.ok()) return n.error();
  return *n > 0;
}

Result<bool> DB::HasIndex(const std::string& table, const std::string& index) const {
  auto n = CountOf(*this, dialect().HasIndexSql(), {Value(table), Value(index)});
  if (!n.ok()) return n.error();
  return *n > 0;
}

Status DB::EnsureIndex(const std::string& table, const std::string& index, const std::vector<std::string>& columns,
                       bool unique) const {
  auto has = HasIndex(table, index);
  if (!has.ok()) return has.error();
  if (*has) return Ok();
  auto r = ExecValues(dialect().CreateIndex(table, index, columns, unique), {});
  if (!r.ok()) return r.error();
  return Ok();
}

Result<std::vector<std::string>> DB::Columns(const std::string& table) const {
  std::vector<std::string> out;
  auto st = QueryValues(dialect().ColumnsSql(), {Value(table)}, 1, [&](const Cells& c) {
    if (c[0]) out.push_back(*c[0]);
    return Ok();
  });
  if (!st.ok()) return st.error();
  return out;
}

Status DB::DropTable(const std::string& table) const {
  auto r = ExecValues("DROP TABLE IF EXISTS " + dialect().Quote(table), {});
  if (!r.ok()) return r.error();
  return Ok();
}

static bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Creates the table when missing, else adds the columns it lacks.
static Status EnsureTable(const DB& db, const std::string& table, const std::vector<ColumnDef>& cols,
                          const std::vector<std::string>& key, bool with_options) {
  const Dialect& d = db.dialect();
  auto has = db.HasTable(table);
  if (!has.ok()) return has.error();
  std::vector<std::string> after;
  if (!*has) {
    std::string sql = "CREATE TABLE " + d.Quote(table) + " (";
    bool inline_key = false;
    for (size_t i = 0; i < cols.size(); ++i) {
      const auto& c = cols[i];
      bool inl = key.size() == 1 && c.name == key[0] && c.auto_increment && d.InlineAutoIncrementKey();
      inline_key = inline_key || inl;
      sql += (i ? "," : "") + d.ColumnDDL(c, inl);
      for (auto& s : d.ColumnComments(table, c)) after.push_back(std::move(s));
    }
    if (!key.empty() && !inline_key) {
      sql += ",PRIMARY KEY (";
      for (size_t i = 0; i < key.size(); ++i) sql += (i ? "," : "") + d.Quote(key[i]);
      sql += ")";
    }
    sql += ")";
    if (with_options && !db.options().table_options.empty() && d.kind() == Kind::Mysql)
      sql += " " + db.options().table_options;
    // Comments and defaults hold Chinese text: a database made with another
    // default character set must not refuse the table.
    if (d.kind() == Kind::Mysql && db.options().table_options.find("CHARSET") == std::string::npos)
      sql += " DEFAULT CHARSET=utf8mb4";
    auto r = db.ExecValues(sql, {});
    if (!r.ok()) return r.error();
  } else {
    auto have = db.Columns(table);
    if (!have.ok()) return have.error();
    for (const auto& c : cols) {
      bool found = false;
      for (const auto& h : *have) found = found || SameName(h, c.name);
      if (found) continue;
      auto r = db.ExecValues(d.AddColumn(table, c), {});
      if (!r.ok()) return r.error();
      for (auto& s : d.ColumnComments(table, c)) after.push_back(std::move(s));
    }
  }
  for (const auto& s : after) {
    auto r = db.ExecValues(s, {});
    if (!r.ok()) return r.error();
  }
  return Ok();
}

Status DB::MigrateSchema(const Schema& s) const {
  std::string table = TableOf(s);
  std::vector<std::string> key;
  if (s.pk >= 0) key.push_back(s.columns[static_cast<size_t>(s.pk)].name);
  auto st = EnsureTable(*this, table, s.columns, key, true);
  if (!st.ok()) return st;
  // Indexes by name, in column order; several columns may share a name.
  std::vector<std::pair<std::string, std::pair<bool, std::vector<std::string>>>> idx;
  for (const auto& c : s.columns) {
    for (const auto& ref : c.indexes) {
      std::string name = ref.name.empty() ? "idx_" + table + "_" + c.name : ref.name;
      auto it = std::find_if(idx.begin(), idx.end(), [&](const auto& e) { return e.first == name; });
      if (it == idx.end()) idx.push_back({name, {ref.unique, {c.name}}});
      else it->second.second.push_back(c.name);
    }
  }
  for (const auto& [name, def] : idx) {
    auto has = HasIndex(table, name);
    if (!has.ok()) return has.error();
    if (*has) continue;
    auto r = ExecValues(dialect().CreateIndex(table, name, def.second, def.first), {});
    if (!r.ok()) return r.error();
  }
  for (const auto& j : s.joins) {
    auto js = EnsureTable(*this, JoinTable(j), {j.own, j.other}, {j.own.name, j.other.name}, true);
    if (!js.ok()) return js;
  }
  return Ok();
}

// ---- Query ----

Query& Query::AddCond(std::string cond, std::vector<Arg> args, bool is_or) {
  conds_.push_back({std::move(cond), std::move(args), is_or});
  return *this;
}

Query& Query::WhereEq(std::string_view column, Value v) {
  if (!schema_->columns.empty() && !schema_->Find(column)) {
    err_ = Error("unknown column " + std::string(column));
    return *this;
  }
  if (SecretColumn(column)) v.secret = true;
  conds_.push_back({db_.dialect().Quote(column) + " = ?", {Arg(std::move(v))}, false});
  return *this;
}

Query& Query::Order(std::string expr) {
  order_.push_back(std::move(expr));
  return *this;
}

Query& Query::OrderBy(std::string_view column, bool desc, const std::vector<std::string>& allowed) {
  bool ok = false;
  for (const auto& a : allowed) ok = ok || a == column;
  if (!ok) {
    err_ = Error("order column not allowed: " + std::string(column), "order");
    return *this;
  }
  order_.push_back(db_.dialect().Quote(column) + (desc ? " DESC" : " ASC"));
  return *this;
}

Query& Query::Page(int64_t page, int64_t size) {
  if (size <= 0) return *this;
  if (page < 1) page = 1;
  limit_ = size;
  offset_ = (page - 1) * size;
  return *this;
}

std::string Query::WhereSql(std::vector<Value>& vals, bool with_soft) const {
  std::string expr;
  for (const auto& c : conds_) {
    std::string part;
    auto st = Placeholders(c.text, c.args, part, vals, db_.dialect());
    if (!st.ok()) throw std::invalid_argument(st.error().text());
    if (expr.empty()) expr = "(" + part + ")";
    else expr += std::string(c.is_or ? " OR " : " AND ") + "(" + part + ")";
  }
  if (with_soft && !unscoped_ && schema_->deleted_at >= 0) {
    std::string soft = db_.dialect().Quote(schema_->columns[static_cast<size_t>(schema_->deleted_at)].name) + " IS NULL";
    expr = expr.empty() ? soft : "(" + expr + ") AND " + soft;
  }
  return expr.empty() ? "" : " WHERE " + expr;
}

bool Query::Included(const std::string& column) const {
  if (!select_.empty()) {
    bool in = false;
    for (const auto& s : select_) in = in || s == column;
    if (!in) return false;
  }
  for (const auto& o : omit_)
    if (o == column) return false;
  return true;
}

std::vector<int> Query::ReadColumns() const {
  std::vector<int> out;
  for (size_t i = 0; i < schema_->columns.size(); ++i)
    if (Included(schema_->columns[i].name)) out.push_back(static_cast<int>(i));
  return out;
}

std::string Query::SelectSql(const std::vector<int>& cols, std::vector<Value>& vals, bool first_by_key) const {
  const Dialect& d = db_.dialect();
  std::string sql = "SELECT ";
  for (size_t i = 0; i < cols.size(); ++i)
    sql += (i ? "," : "") + d.Quote(schema_->columns[static_cast<size_t>(cols[i])].name);
  sql += " FROM " + d.Quote(table_) + WhereSql(vals, true);
  std::vector<std::string> order = order_;
  if (first_by_key && schema_->pk >= 0)
    order.push_back(d.Quote(table_) + "." + d.Quote(schema_->columns[static_cast<size_t>(schema_->pk)].name));
  for (size_t i = 0; i < order.size(); ++i) sql += (i ? "," : " ORDER BY ") + order[i];
  sql += d.Paging(first_by_key ? 1 : limit_, offset_, !order.empty());
  return sql;
}

Status Query::Run(const std::vector<int>& cols, const std::string& sql, const std::vector<Value>& vals,
                  const std::function<Status(const Cells&)>& row) {
  if (err_) return *err_;
  if (cols.empty()) return Error("no columns to read");
  return db_.QueryValues(sql, vals, cols.size(), row);
}

std::optional<size_t> Query::SplitList(size_t others_bound) const {
  size_t total = others_bound;
  for (const auto& c : conds_)
    for (const auto& a : c.args) total += a.values.size();
  size_t max = db_.MaxBoundValues();
  if (total <= max) return std::nullopt;
  std::optional<size_t> best;
  for (size_t i = 0; i < conds_.size(); ++i) {
    const auto& c = conds_[i];
    if (i > 0 && c.is_or) return std::nullopt;
    if (c.args.size() != 1 || !c.args[0].list || !PlainInList(c.text)) continue;
    if (!best || c.args[0].values.size() > conds_[*best].args[0].values.size()) best = i;
  }
  if (!best || total - conds_[*best].args[0].values.size() >= max) return std::nullopt;
  return best;
}

std::vector<Query> Query::ListParts(size_t cond, size_t others_bound) const {
  size_t total = others_bound;
  for (const auto& c : conds_)
    for (const auto& a : c.args) total += a.values.size();
  const auto& list = conds_[cond].args[0].values;
  size_t per = db_.MaxBoundValues() - (total - list.size());
  std::vector<Value> distinct;
  std::set<std::string> seen;
  for (const auto& v : list)
    if (seen.insert(ValueKey(v, db_.dialect())).second) distinct.push_back(v);
  std::vector<Query> parts;
  Query base = *this;
  base.conds_[cond].args[0].values.clear();
  for (size_t at = 0; at < distinct.size(); at += per) {
    Query q = base;
    auto& vals = q.conds_[cond].args[0].values;
    size_t n = std::min(per, distinct.size() - at);
    vals.assign(distinct.begin() + static_cast<std::ptrdiff_t>(at),
                distinct.begin() + static_cast<std::ptrdiff_t>(at + n));
    parts.push_back(std::move(q));
  }
  return parts;
}

Result<int64_t> Query::Count() {
  if (err_) return *err_;
  auto cond = SplitList(0);
  if (!cond) return CountOne();
  int64_t total = 0;
  auto parts = ListParts(*cond, 0);
  auto st = db_.Transaction([&](DB& tx) -> Status {
    for (auto& q : parts) {
      q.db_ = tx;
      auto n = q.CountOne();
      if (!n.ok()) return n.error();
      total += *n;
    }
    return Ok();
  });
  if (!st.ok()) return st.error();
  return total;
}

Result<int64_t> Query::CountOne() {
  if (err_) return *err_;
  std::vector<Value> vals;
  std::string sql;
  try {
    sql = "SELECT count(*) FROM " + db_.dialect().Quote(table_) + WhereSql(vals, true);
  } catch (const std::invalid_argument& e) {
    return Error(e.what());
  }
  return CountOf(db_, sql, vals);
}

Result<uint64_t> Query::InsertRow(const std::vector<Value>& row, bool ignore, int64_t* affected) {
  if (err_) return *err_;
  const Dialect& d = db_.dialect();
  const Schema& s = schema();
  std::string names, marks, returning;
  std::vector<Value> vals;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const auto& c = s.columns[i];
    if (static_cast<int>(i) == s.pk && c.auto_increment) {
      const auto& v = row[i].v;
      bool zero = (std::holds_alternative<int64_t>(v) && std::get<int64_t>(v) == 0) ||
                  (std::holds_alternative<uint64_t>(v) && std::get<uint64_t>(v) == 0);
      if (zero) {
        returning = c.name;
        continue;
      }
    }
    if (!Included(c.name) && static_cast<int>(i) != s.pk) continue;
    if (!names.empty()) { names += ","; marks += ","; }
    names += d.Quote(c.name);
    marks += d.Mark(vals.size());
    vals.push_back(row[i]);
  }
  std::string sql = d.InsertVerb(ignore) + " " + d.Quote(table_) + " (" + names + ")" + d.InsertOutput(returning) +
                    " VALUES (" + marks + ")" + d.InsertTail(ignore, returning);
  auto r = db_.InsertValues(sql, vals, d.ReturnsIdFromInsert() && !returning.empty(), affected);
  if (!r.ok() && ignore && d.kind() == Kind::Mssql && DuplicateKey(r.error().text())) {
    if (affected) *affected = 0;
    return uint64_t{0};
  }
  // Only a key the database chose is written back.
  if (r.ok() && returning.empty()) return uint64_t{0};
  return r;
}

Result<int64_t> Query::UpdateRow(const std::vector<Value>& row, const std::vector<bool>& use, const Value* key) {
  if (err_) return *err_;
  const Dialect& d = db_.dialect();
  const Schema& s = schema();
  std::vector<Value> vals;
  std::string sets;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    if (!use[i] || !Included(s.columns[i].name)) continue;
    if (!sets.empty()) sets += ",";
    sets += d.Quote(s.columns[i].name) + " = " + d.Mark(vals.size());
    vals.push_back(row[i]);
  }
  if (sets.empty()) return int64_t{0};
  if (key) WhereEq(s.columns[static_cast<size_t>(s.pk)].name, *key);
  if (conds_.empty()) return Error("update refused: no conditions given", "missing where");
  std::string where;
  try {
    where = WhereSql(vals, true);
  } catch (const std::invalid_argument& e) {
    return Error(e.what());
  }
  if (err_) return *err_;
  return db_.ExecValues("UPDATE " + d.Quote(table_) + " SET " + sets + where, vals);
}

Result<int64_t> Query::UpdateColumns(const std::vector<std::pair<std::string, Value>>& in) {
  if (err_) return *err_;
  // Each set value is bound once per statement, the time stamp with them.
  auto cond = SplitList(in.size() + 1);
  if (!cond) return UpdateColumnsOne(in);
  int64_t total = 0;
  auto parts = ListParts(*cond, in.size() + 1);
  auto st = db_.Transaction([&](DB& tx) -> Status {
    for (auto& q : parts) {
      q.db_ = tx;
      auto n = q.UpdateColumnsOne(in);
      if (!n.ok()) return n.error();
      total += *n;
    }
    return Ok();
  });
  if (!st.ok()) return st.error();
  return total;
}

Result<int64_t> Query::UpdateColumnsOne(const std::vector<std::pair<std::string, Value>>& in) {
  if (err_) return *err_;
  const Dialect& d = db_.dialect();
  const Schema& s = schema();
  std::vector<std::pair<std::string, Value>> sets = in;
  if (s.updated_at >= 0) {
    const std::string& u = s.columns[static_cast<size_t>(s.updated_at)].name;
    bool given = false;
    for (const auto& kv : sets) given = given || kv.first == u;
    if (!given) sets.emplace_back(u, Value(Time::Now()));
  }
  std::vector<Value> vals;
  std::string text;
  for (const auto& [col, v] : sets) {
    if (!s.columns.empty() && !s.Find(col)) return Error("unknown column " + col);
    if (!text.empty()) text += ",";
    text += d.Quote(col) + " = " + d.Mark(vals.size());
    Value b = v;
    if (SecretColumn(col) || (s.Find(col) && s.Find(col)->secret)) b.secret = true;
    vals.push_back(std::move(b));
  }
  if (text.empty()) return int64_t{0};
  if (conds_.empty()) return Error("update refused: no conditions given", "missing where");
  std::string where;
  try {
    where = WhereSql(vals, true);
  } catch (const std::invalid_argument& e) {
    return Error(e.what());
  }
  return db_.ExecValues("UPDATE " + d.Quote(table_) + " SET " + text + where, vals);
}

Result<int64_t> Query::Delete() {
  if (err_) return *err_;
  if (conds_.empty()) return Error("delete refused: no conditions given", "missing where");
  // A soft delete binds its time stamp besides the conditions; all parts
  // are written in one transaction, so the delete is whole or not at all.
  size_t own = schema_->deleted_at >= 0 && !unscoped_ ? 1 : 0;
  auto cond = SplitList(own);
  if (!cond) return DeleteOne();
  int64_t total = 0;
  auto parts = ListParts(*cond, own);
  auto st = db_.Transaction([&](DB& tx) -> Status {
    for (auto& q : parts) {
      q.db_ = tx;
      auto n = q.DeleteOne();
      if (!n.ok()) return n.error();
      total += *n;
    }
    return Ok();
  });
  if (!st.ok()) return st.error();
  return total;
}

Result<int64_t> Query::DeleteOne() {
  if (err_) return *err_;
  if (conds_.empty()) return Error("delete refused: no conditions given", "missing where");
  const Dialect& d = db_.dialect();
  std::vector<Value> vals;
  try {
    if (schema_->deleted_at >= 0 && !unscoped_) {
      vals.push_back(Value(Time::Now()));
      std::string col = d.Quote(schema_->columns[static_cast<size_t>(schema_->deleted_at)].name);
      std::string sql = "UPDATE " + d.Quote(table_) + " SET " + col + " = " + d.Mark(0) + WhereSql(vals, true);
      return db_.ExecValues(sql, vals);
    }
    std::string sql = "DELETE FROM " + d.Quote(table_) + WhereSql(vals, false);
    return db_.ExecValues(sql, vals);
  } catch (const std::invalid_argument& e) {
    return Error(e.what());
  }
}

}  // namespace kvz::orm
