/*
 * Turns the store's create, delete, query, count and update specs into SQLite statements and runs
 * them through a Driver. Conditions come from each spec's predicate callback applied to a
 * Selector. Rows are read through the spec's scan_values and assign callbacks by way of ScanRows.
 * Creates write the ids the database assigns back into the specs. A single-row update runs its
 * change and its read back in one transaction, so the row returned is the one just written.
 */
#include "model/system/ent/sql/graph.h"

#include <algorithm>

#include "model/system/ent/errors.h"

namespace kvz::ent::sql {

bool IsConstraintError(const Error& e) {
  // Walks the error and every cause beneath it. Either store constraint kind, or a SQLite message
  // naming a UNIQUE or FOREIGN KEY failure, anywhere in the chain counts.
  for (const Error* p = &e; p; p = p->cause()) {
    if (p->kind() == ent::kConstraintKind || p->kind() == kConstraintKind) return true;
    if (p->text().find("UNIQUE constraint failed") != std::string::npos ||
        p->text().find("FOREIGN KEY constraint failed") != std::string::npos)
      return true;
  }
  return false;
}

bool IsNotFound(const Error& e) { return e.is(kNotFoundKind); }

namespace {

// A field that points at a value outside the spec is bound by reference; otherwise its value is
// copied into the argument.
Arg FieldArg(const FieldSpec& f) { return f.ref ? Arg::Ref(*f.ref, f.secret) : Arg(f.value, f.secret); }

void QuoteTo(std::string& out, std::string_view ident) {
  out += '`';
  for (char c : ident) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
}

std::string InsertHead(std::string_view table, const std::vector<std::string_view>& cols) {
  std::string q;
  q.reserve(32 + table.size() + cols.size() * 20);
  q += "INSERT INTO ";
  QuoteTo(q, table);
  // With no columns only the table part is returned, and the caller appends DEFAULT VALUES.
  if (cols.empty()) return q;
  q += " (";
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) q += ", ";
    QuoteTo(q, cols[i]);
  }
  q += ") VALUES ";
  return q;
}

void AppendPlaceholders(std::string& q, size_t n) {
  q += '(';
  // n = 3 gives (?, ?, ?).
  for (size_t i = 0; i < n; ++i) q += i ? ", ?" : "?";
  q += ')';
}

}  // namespace

namespace {

// The INSERT text of a column set, kept per thread: the store inserts the
// same few shapes over and over.
const std::string& InsertText(std::string_view table, const std::vector<std::string_view>& cols, const void* shape,
                              uint64_t mask) {
  struct Entry {
    std::string table;
    std::vector<std::string> cols;
    std::string text;
    const void* shape;
    uint64_t mask;
  };
  thread_local std::vector<Entry> cache;
  // A caller that names its shape is found by pointer and mask alone, without comparing columns.
  // The mask tells apart shapes of one spec that set different columns.
  if (shape) {
    for (const auto& e : cache)
      if (e.shape == shape && e.mask == mask) return e.text;
  }
  // Without a shape match, an entry matches on the table and on the same column names in the same
  // order.
  for (const auto& e : cache) {
    if (e.table != table || e.cols.size() != cols.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < cols.size(); ++i) same = e.cols[i] == cols[i];
    if (same) return e.text;
  }
  std::string q = InsertHead(table, cols);
  if (cols.empty()) q += " DEFAULT VALUES";
  else AppendPlaceholders(q, cols.size());
  // The cache is bounded by dropping every entry once it holds 64. Returned text lives in the
  // cache, so a later call that adds an entry may move or free it.
  if (cache.size() >= 64) cache.clear();
  cache.push_back(Entry{std::string(table), std::vector<std::string>(cols.begin(), cols.end()), std::move(q), shape, mask});
  return cache.back().text;
}

}  // namespace

Status CreateNode(const Context& ctx, Driver& drv, CreateSpec& spec) {
  // The lists are reused per thread; a create started from inside another
  // one's statement (a driver that writes through the store) gets its own.
  thread_local std::vector<std::string_view> reused_cols;
  thread_local std::vector<Arg> reused_args;
  thread_local int depth = 0;
  std::vector<std::string_view> own_cols;
  std::vector<Arg> own_args;
  // Only the outermost create on a thread, counted by depth, uses the reused lists. A nested
  // create gets local lists, so it cannot clear lists that the outer statement is still bound to.
  std::vector<std::string_view>& cols = depth == 0 ? reused_cols : own_cols;
  std::vector<Arg>& args = depth == 0 ? reused_args : own_args;
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } guard(depth);
  cols.clear();
  args.clear();
  if (!spec.id.value.IsNull()) {
    cols.push_back(spec.id.column);
    // A given id leads the column list and is bound by reference to the spec's value.
    args.emplace_back().ref = &spec.id.value;
  }
  // Values the spec owns move into the arguments; the others are bound
  // where they are.
  for (auto& f : spec.fields) {
    cols.push_back(f.column);
    // Field values the spec owns are moved out, so after the call the spec's fields no longer hold
    // the values sent.
    Arg& a = args.emplace_back();
    a.secret = f.secret;
    if (f.ref) a.ref = f.ref;
    else a.v = std::move(f.value);
  }
  // Bit 0 of the mask marks a given id, so one shape with and without an id maps to two separate
  // cached texts.
  const std::string& q = InsertText(spec.table, cols, spec.shape, spec.shape_mask | (spec.id.value.IsNull() ? 0 : 1));
  ExecResult res;
  Status st = drv.Exec(ctx, q, args, &res);
  // The list is cleared at once so that the reused list keeps no references into this spec.
  args.clear();
  if (!st.ok()) return st;
  // An id left null is filled with the one the database assigned.
  if (spec.id.value.IsNull()) spec.id.value = Value::Int64(res.last_insert_id);
  return Ok();
}

Status BatchCreate(const Context& ctx, Driver& drv, const std::vector<CreateSpec*>& specs) {
  if (specs.empty()) return Ok();
  // The union of the columns, in order of first appearance; a row without a
  // value for one of them sends NULL.
  bool any_id = false;
  // For example, specs with {name, age} and {name, email} give the columns name, age, email, and
  // the second row binds NULL for age.
  std::vector<std::string_view> cols;
  for (const CreateSpec* s : specs) {
    if (!s->id.value.IsNull()) any_id = true;
    for (const auto& f : s->fields)
      if (std::find(cols.begin(), cols.end(), f.column) == cols.end()) cols.push_back(f.column);
  }
  // The table and the id column are taken from the first spec only.
  std::string_view id_col = specs[0]->id.column;
  // The id column leads when any row gives an id; a row without one then binds its null id.
  if (any_id) cols.insert(cols.begin(), id_col);
  std::string q;
  std::vector<Arg> args;
  if (cols.empty()) {
    // Rows of defaults alone: SQLite has no multi-row DEFAULT VALUES.
    q = "INSERT INTO " + Quote(specs[0]->table) + " (" + Quote(id_col) + ") VALUES ";
    // Three specs give VALUES (NULL), (NULL), (NULL), so each row takes a generated id.
    for (size_t i = 0; i < specs.size(); ++i) q += i ? ", (NULL)" : "(NULL)";
  } else {
    q = InsertHead(specs[0]->table, cols);
    for (size_t r = 0; r < specs.size(); ++r) {
      if (r) q += ", ";
      AppendPlaceholders(q, cols.size());
      for (std::string_view c : cols) {
        if (any_id && c == id_col) {
          args.emplace_back(specs[r]->id.value);
          continue;
        }
        auto it = std::find_if(specs[r]->fields.begin(), specs[r]->fields.end(),
                               [&](const FieldSpec& f) { return f.column == c; });
        args.push_back(it == specs[r]->fields.end() ? Arg() : FieldArg(*it));
      }
    }
  }
  // RETURNING reads the ids back in the same statement. The n-th returned row goes to the n-th
  // spec, and only a spec whose id is still null takes it.
  q += " RETURNING " + Quote(id_col);
  size_t row = 0;
  auto st = drv.Query(ctx, q, args, [&](const Row& r) -> Status {
    Holder h(HolderKind::NullInt64);
    if (auto s = r.Scan(0, h); !s.ok()) return s;
    if (row < specs.size() && specs[row]->id.value.IsNull()) specs[row]->id.value = Value::Int64(h.i);
    ++row;
    return Ok();
  });
  return st;
}

Result<int64_t> DeleteNodes(const Context& ctx, Driver& drv, const DeleteSpec& spec) {
  Selector s{std::string(spec.table)};
  // Without a predicate the statement has no WHERE and deletes every row of the table.
  if (spec.predicate) spec.predicate(s);
  // A predicate that recorded an error stops the delete before any statement runs.
  if (s.Err()) return *s.Err();
  std::string q = "DELETE FROM " + Quote(spec.table);
  std::vector<Arg> args;
  if (s.HasWhere()) {
    P w = s.WhereP();
    q += " WHERE " + w.sql;
    args = std::move(w.args);
  }
  ExecResult res;
  if (auto st = drv.Exec(ctx, q, args, &res); !st.ok()) return st.error();
  return res.rows_affected;
}

namespace {

// The selector of the spec; a count leaves out the order and the paging.
Selector QuerySelector(const QuerySpec& spec, bool count = false) {
  Selector s = spec.from ? *spec.from : Selector(std::string(spec.table));
  const std::vector<std::string>& columns = spec.Columns();
  std::vector<std::string> cols;
  cols.reserve(columns.size());
  for (const auto& c : columns) cols.push_back(s.C(c));
  s.Select(std::move(cols));
  if (spec.unique) s.Distinct();
  if (spec.predicate) spec.predicate(s);
  if (count) return s;
  if (spec.order) spec.order(s);
  // An offset alone is paired with kMaxLimit; a limit set on the spec replaces that on the next
  // line.
  if (spec.offset != 0) {
    s.Offset(spec.offset);
    s.Limit(kMaxLimit);
  }
  if (spec.limit != 0) s.Limit(spec.limit);
  return s;
}

}  // namespace

Status ScanRows(const Context& ctx, Driver& drv, const std::string& query, const std::vector<Arg>& args,
                const ScanValuesFunc& scan_values, const AssignFunc& assign) {
  std::vector<std::string> names;
  return drv.Query(ctx, query, args, [&](const Row& r) -> Status {
    // Column names are read once, from the first row, and shared by every later row.
    if (names.empty()) {
      for (int i = 0; i < r.ColumnCount(); ++i) names.emplace_back(r.ColumnName(i));
    }
    // Holders are made fresh for each row, so assign receives only this row's values.
    std::vector<Holder> hs = scan_values(names);
    // Only as many columns as there are holders are scanned; any further result columns are
    // skipped.
    for (int i = 0; i < r.ColumnCount() && i < static_cast<int>(hs.size()); ++i)
      if (auto st = r.Scan(i, hs[i]); !st.ok()) return st;
    return assign(names, hs);
  });
}

std::pair<std::string, std::vector<Arg>> QueryText(const QuerySpec& spec) { return QuerySelector(spec).Query(); }

Status QueryNodes(const Context& ctx, Driver& drv, const QuerySpec& spec) {
  Selector s = QuerySelector(spec);
  if (s.Err()) return *s.Err();
  auto [q, args] = s.Query();
  return ScanRows(ctx, drv, q, args, spec.scan_values, spec.assign);
}

Result<int64_t> CountNodes(const Context& ctx, Driver& drv, const QuerySpec& spec) {
  Selector s = QuerySelector(spec, true);
  if (s.Err()) return *s.Err();
  std::string q;
  std::vector<Arg> args;
  const std::vector<std::string>& columns = spec.Columns();
  // DISTINCT over chosen columns is counted by wrapping the whole SELECT DISTINCT as a subquery,
  // SELECT COUNT(*) FROM (SELECT DISTINCT ...), so distinct rows are counted.
  if (spec.unique && !columns.empty()) {
    auto [inner, a] = s.Query();
    q = "SELECT COUNT(*) FROM (" + inner + ")";
    args = std::move(a);
  } else {
    // One column gives COUNT(col), which counts its non-null values; no column or several give
    // COUNT(*), which counts rows.
    std::string what = columns.empty() ? "*" : s.C(columns[0]);
    if (columns.size() > 1) what = "*";
    s.Select({Count(what)});
    auto [qq, a] = s.Query();
    q = std::move(qq);
    args = std::move(a);
  }
  int64_t n = 0;
  auto st = drv.Query(ctx, q, args, [&](const Row& r) -> Status {
    Holder h(HolderKind::NullInt64);
    if (auto e = r.Scan(0, h); !e.ok()) return e;
    // The last row scanned sets n; a result with no row leaves it at 0.
    n = h.i;
    return Ok();
  });
  if (!st.ok()) return st.error();
  return n;
}

UpdateModifier JSONAppend(std::string_view column, std::vector<std::string> values) {
  std::string col(column);
  return [col, values = std::move(values)](std::vector<UpdateSet>& sets) {
    P p;
    // A NULL or empty column starts from '[]', and each value is appended at the array's end by
    // '$[#]'. A NULL column with values a and b becomes ["a","b"].
    p.sql = "json_insert(COALESCE(NULLIF(" + Quote(col) + ", ''), '[]')";
    for (const auto& v : values) {
      p.sql += ", '$[#]', ?";
      p.args.emplace_back(Value::String(v));
    }
    p.sql += ")";
    sets.push_back({col, std::move(p)});
  };
}

namespace {

// The SET terms of an update. A field that is both set and cleared takes the
// set value: the NULL is left out.
std::vector<UpdateSet> SetTerms(const UpdateSpec& spec) {
  std::vector<UpdateSet> sets;
  for (const auto& f : spec.set) sets.push_back({std::string(f.column), P{"?", {FieldArg(f)}}});
  for (const auto& f : spec.add) {
    std::string c = Quote(f.column);
    // COALESCE makes a NULL column count as 0, so adding 3 to NULL yields 3.
    sets.push_back({std::string(f.column), P{"COALESCE(" + c + ", 0) + ?", {FieldArg(f)}}});
  }
  for (const auto& f : spec.clear) {
    bool set_too = std::any_of(spec.set.begin(), spec.set.end(),
                               [&](const FieldSpec& s) { return s.column == f.column; });
    if (!set_too) sets.push_back({std::string(f.column), P{"NULL", {}}});
  }
  // Modifiers run last, after the plain terms, and may append further terms such as JSONAppend's.
  for (const auto& m : spec.modifiers) m(sets);
  return sets;
}

std::pair<std::string, std::vector<Arg>> UpdateStatement(const UpdateSpec& spec, const std::vector<UpdateSet>& sets,
                                                         const Selector& where) {
  std::string q = "UPDATE " + Quote(spec.table) + " SET ";
  std::vector<Arg> args;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (i) q += ", ";
    q += Quote(sets[i].column) + " = " + sets[i].expr.sql;
    // Arguments follow the SET terms in order and then the WHERE arguments, matching the order of
    // placeholders in the text.
    for (const auto& a : sets[i].expr.args) args.push_back(a);
  }
  if (where.HasWhere()) {
    P w = where.WhereP();
    q += " WHERE " + w.sql;
    for (auto& a : w.args) args.push_back(std::move(a));
  }
  return {std::move(q), std::move(args)};
}

}  // namespace

Result<int64_t> UpdateNodes(const Context& ctx, Driver& drv, const UpdateSpec& spec) {
  Selector where{std::string(spec.table)};
  if (spec.predicate) spec.predicate(where);
  if (where.Err()) return *where.Err();
  auto sets = SetTerms(spec);
  // With nothing to set, no statement runs and 0 rows are reported.
  if (sets.empty()) return int64_t{0};
  auto [q, args] = UpdateStatement(spec, sets, where);
  ExecResult res;
  if (auto st = drv.Exec(ctx, q, args, &res); !st.ok()) return st.error();
  return res.rows_affected;
}

Status UpdateNode(const Context& ctx, Driver& drv, const UpdateSpec& spec) {
  // The row is picked by its id and then narrowed by the spec's predicate.
  Selector where{std::string(spec.table)};
  where.Where(EQ(where.C(spec.id.column), Arg(spec.id.value)));
  if (spec.predicate) spec.predicate(where);
  if (where.Err()) return *where.Err();
  auto sets = SetTerms(spec);

  // The change and the read back run in one transaction (inside the open one
  // when the driver already is a transaction).
  auto tx = drv.Tx(ctx);
  if (!tx.ok()) return tx.error();
  // Runs inside the transaction; any error it returns leads to a rollback below.
  auto run = [&]() -> Status {
    if (!sets.empty()) {
      auto [q, args] = UpdateStatement(spec, sets, where);
      ExecResult res;
      if (auto st = (*tx)->Exec(ctx, q, args, &res); !st.ok()) return st;
      // Zero changed rows means no row has this id or the predicate excluded it. This is reported
      // with the not-found kind that IsNotFound checks.
      if (res.rows_affected == 0) return Error("record not found", std::string(kNotFoundKind));
    }
    Selector s{std::string(spec.table)};
    std::vector<std::string> cols;
    for (const auto& c : spec.columns) cols.push_back(s.C(c));
    s.Select(std::move(cols));
    s.Where(EQ(s.C(spec.id.column), Arg(spec.id.value)));
    // After an update, the read back selects by id alone, because the row just passed the
    // predicate. With nothing set, the predicate is applied here instead, so a row that fails it
    // is still not found.
    if (sets.empty() && spec.predicate) spec.predicate(s);
    auto [q, args] = s.Query();
    bool found = false;
    auto st = ScanRows(ctx, **tx, q, args, spec.scan_values,
                       [&](const std::vector<std::string>& c, std::vector<Holder>& v) {
                         // found turns true only when a row comes back and is handed to assign.
                         found = true;
                         return spec.assign(c, v);
                       });
    if (!st.ok()) return st;
    if (!found) return Error("record not found", std::string(kNotFoundKind));
    return Ok();
  };
  Status st = run();
  // On any failure the transaction is rolled back, the rollback's own result is ignored, and the
  // first error is returned.
  if (!st.ok()) {
    (void)(*tx)->Rollback();
    return st;
  }
  // On success, the result is the commit's status.
  return (*tx)->Commit();
}

}  // namespace kvz::ent::sql
