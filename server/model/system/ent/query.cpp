/*
 * Builds the SQL for generic entity reads from a QueryState: order and aggregate closures that act
 * on a Selector, the QuerySpec used for record lists and counts, and the selectors behind select
 * and group-by scans. prepareQuery must run first. It runs traversing interceptors, checks the
 * chosen fields against the entity's columns and resolves a path into the base selector. The
 * builders then read that prepared state. ReadList sends a finished statement through the driver
 * and decodes each row into one of the five element types instantiated at the end.
 */
#include "model/system/ent/query.h"

#include <algorithm>

namespace kvz::ent {

// Each listed field adds one ascending term in list order, so earlier fields sort first. Columns
// go through Ordered rather than C, which lets the selector treat time columns specially.
OrderFunc Asc(std::vector<std::string> fields) {
  return [fields = std::move(fields)](sql::Selector& s) {
    for (const auto& f : fields) s.OrderBy(sql::Asc(s.Ordered(f)));
  };
}
OrderFunc Desc(std::vector<std::string> fields) {
  return [fields = std::move(fields)](sql::Selector& s) {
    for (const auto& f : fields) s.OrderBy(sql::Desc(s.Ordered(f)));
  };
}
// COUNT(*) counts rows whatever the selected columns, so it ignores the selector.
AggregateFunc Count() {
  return [](sql::Selector&) { return sql::Count("*"); };
}
namespace {
// Builds fn(column) with the column qualified through the selector. For example, Fn("SUM", "age")
// gives SUM over the selector's name for age.
AggregateFunc Fn(std::string fn, std::string field) {
  return [fn = std::move(fn), field = std::move(field)](sql::Selector& s) { return fn + "(" + s.C(field) + ")"; };
}
// The latest and earliest of a time column are found among instants; the
// result is the instant's UTC text.
AggregateFunc Extreme(std::string fn, std::string field) {
  return [fn = std::move(fn), field = std::move(field)](sql::Selector& s) {
    return fn + "(" + s.Ordered(field) + ")";
  };
}
}  // namespace
// Max and Min go through Extreme and compare by Ordered. Sum and Mean go through Fn and use the
// plain qualified column.
AggregateFunc Max(std::string field) { return Extreme("MAX", std::move(field)); }
AggregateFunc Min(std::string field) { return Extreme("MIN", std::move(field)); }
AggregateFunc Sum(std::string field) { return Fn("SUM", std::move(field)); }
AggregateFunc Mean(std::string field) { return Fn("AVG", std::move(field)); }
// Wraps another aggregate and renames its expression. The inner aggregate is evaluated against the
// same selector each time the result is called.
AggregateFunc As(AggregateFunc fn, std::string name) {
  return [fn = std::move(fn), name = std::move(name)](sql::Selector& s) { return sql::As(fn(s), name); };
}

// Linear search that returns the first column with that name. It stops at the shorter of the two
// lists, so an unpaired column yields nullptr, as does a missing one.
const Value* ValueRow::Get(std::string_view column) const {
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i)
    if (columns[i] == column) return &values[i];
  return nullptr;
}

// The copy shares the interceptors and other shared pointers with the original, but gets its own
// QueryContext. Setting Fields, Limit or Unique on a clone therefore leaves the original query
// unchanged.
std::shared_ptr<QueryState> QueryState::Clone() const {
  auto c = std::make_shared<QueryState>(*this);
  c->ctx = std::make_shared<QueryContext>(*ctx);
  return c;
}

// Steps run in a fixed order and the first failure is returned. Traversers run before the field
// check and the path resolution. A null interceptor stops preparation even if it comes after valid
// ones.
Status prepareQuery(const Context& ctx, QueryState& s, const std::any& query) {
  for (const auto& inter : s.inters) {
    if (!inter) return UninitializedInterceptorError();
    // Only interceptors that are also Traversers take part here; others act later around the query
    // itself.
    if (auto* t = dynamic_cast<Traverser*>(inter.get())) {
      if (auto st = t->Traverse(ctx, query); !st.ok()) return st;
    }
  }
  // Every requested field must be a column of the entity, so a misspelt field fails before any SQL
  // is built.
  for (const auto& f : s.ctx->Fields) {
    if (!s.meta->ValidColumn(f))
      return ValidationError(f, Error(Prefixed("invalid field " + Quote(f) + " for query")));
  }
  // A path, when present, replaces any earlier base selector. It can fail, for example when an
  // edge step cannot be resolved, and that error is returned unchanged.
  if (s.path) {
    auto sel = s.path(ctx);
    if (!sel.ok()) return sel.error();
    s.sql = std::move(*sel);
  }
  return Ok();
}

namespace {

// The id column always comes first and no column appears twice, e.g. {"name", "id", "name"} gives
// {"id", "name"}, so every fetched record gets its id.
std::vector<std::string> WithID(const std::vector<std::string>& fields) {
  std::vector<std::string> cols{"id"};
  for (const auto& f : fields)
    if (f != "id" && std::find(cols.begin(), cols.end(), f) == cols.end()) cols.push_back(f);
  return cols;
}

// Order-preserving removal of duplicates, e.g. {"a", "b", "a"} gives {"a", "b"}; quadratic, which
// is fine for short field lists.
std::vector<std::string> Unique(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields)
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  return out;
}

}  // namespace

// The mapping from query state to QuerySpec used by record fetches and counts.
sql::QuerySpec querySpec(const QueryState& s) {
  sql::QuerySpec spec;
  spec.table = s.meta->table;
  spec.all_columns = &s.meta->columns;
  spec.id.kind = s.meta->id_kind;
  spec.from = s.sql;
  // An explicit Unique setting wins. Otherwise a query built from a path defaults to DISTINCT, and
  // a plain table query does not.
  if (s.ctx->Unique) spec.unique = *s.ctx->Unique;
  else if (s.path) spec.unique = true;
  if (!s.ctx->Fields.empty()) spec.columns = WithID(s.ctx->Fields);
  // The spec is used while the state exists: it refers to its lists.
  if (!s.predicates.empty()) {
    spec.predicate = [preds = &s.predicates](sql::Selector& sel) {
      for (const auto& p : *preds) p(sel);
    };
  }
  if (s.ctx->Limit) spec.limit = *s.ctx->Limit;
  if (s.ctx->Offset) spec.offset = *s.ctx->Offset;
  if (!s.order.empty()) {
    // The time column list is handed to the selector before the order terms run, because Asc and
    // Desc go through Ordered, which consults it.
    spec.order = [order = &s.order, times = &s.meta->time_columns](sql::Selector& sel) {
      sel.TimeColumns(times);
      for (const auto& o : *order) o(sel);
    };
  }
  return spec;
}

// Counts with the spec from querySpec, narrowed to the requested fields without adding the id.
// With no fields, the count covers rows with the spec's uniqueness. With fields, DISTINCT is used
// only when Unique was set to true explicitly. For example, Fields {"name"} with Unique unset
// counts all rows, not distinct names.
Result<int64_t> sqlCount(const Context& ctx, const QueryState& s) {
  sql::QuerySpec spec = querySpec(s);
  spec.all_columns = nullptr;
  spec.columns = Unique(s.ctx->Fields);
  if (!s.ctx->Fields.empty()) spec.unique = s.ctx->Unique.value_or(false);
  return sql::CountNodes(ctx, *s.config.driver, spec);
}

// The limit of 2 lets the reader tell one match from several. Only the statement text is returned;
// the argument list built here is dropped.
std::string GetByIDText(const EntityMeta& meta) {
  sql::QuerySpec spec;
  spec.table = meta.table;
  spec.columns = meta.columns;
  spec.id.kind = meta.id_kind;
  spec.limit = 2;
  spec.predicate = [](sql::Selector& s) { s.Where(sql::EQ(s.C("id"), sql::Arg(Value::Int64(0)))); };
  return sql::QueryText(spec).first;
}

// Builds the full select for scans: columns, DISTINCT, predicates, order, offset and limit. The
// same state always gives the same selector.
sql::Selector sqlQuery(const QueryState& s) {
  // Without requested fields every entity column is selected; with them, only those fields,
  // deduplicated.
  std::vector<std::string> cols = s.ctx->Fields.empty() ? s.meta->columns : Unique(s.ctx->Fields);
  sql::Selector sel = s.sql ? *s.sql : sql::Selector(std::string(s.meta->table));
  sel.TimeColumns(&s.meta->time_columns);
  std::vector<std::string> qualified;
  for (const auto& c : cols) qualified.push_back(sel.C(c));
  sel.Select(std::move(qualified));
  if (s.ctx->Unique && *s.ctx->Unique) sel.Distinct();
  for (const auto& p : s.predicates) p(sel);
  for (const auto& o : s.order) o(sel);
  // An offset also gets the largest allowed limit, so the statement still has a LIMIT clause. An
  // explicit limit set just below replaces it.
  if (s.ctx->Offset) {
    sel.Offset(*s.ctx->Offset);
    sel.Limit(sql::kMaxLimit);
  }
  if (s.ctx->Limit) sel.Limit(*s.ctx->Limit);
  return sel;
}

// With no requested fields, the aggregates replace the full column list from sqlQuery, so only
// aggregate values come back. With fields, the aggregates follow them: Fields {"age"} plus Count()
// selects age and then COUNT(*).
Status selectSQLScanRun(const Context&, const QueryState& s, const std::vector<AggregateFunc>& fns, std::string* q,
                        std::vector<sql::Arg>* args) {
  sql::Selector sel = sqlQuery(s);
  std::vector<std::string> aggs;
  for (const auto& f : fns) aggs.push_back(f(sel));
  if (s.ctx->Fields.empty() && !aggs.empty()) sel.Select(std::move(aggs));
  else if (!aggs.empty()) sel.AppendSelect(std::move(aggs));
  auto [text, a] = sel.Query();
  *q = std::move(text);
  *args = std::move(a);
  return Ok();
}

// The select list is cleared before the aggregates are built. If nothing was selected while they
// were built, the result is the grouping columns followed by the aggregates, e.g. Fields {"city"}
// with Count() gives city, COUNT(*) ... GROUP BY city.
Status groupBySQLScanRun(const Context&, const QueryState& s, const std::vector<AggregateFunc>& fns, std::string* q,
                         std::vector<sql::Arg>* args) {
  sql::Selector sel = sqlQuery(s);
  sel.Select({});
  std::vector<std::string> aggs;
  for (const auto& f : fns) aggs.push_back(f(sel));
  std::vector<std::string> group;
  for (const auto& f : Unique(s.ctx->Fields)) group.push_back(sel.C(f));
  if (sel.SelectedColumns().empty()) {
    std::vector<std::string> cols = group;
    for (auto& a : aggs) cols.push_back(std::move(a));
    sel.Select(std::move(cols));
  }
  sel.GroupBy(group);
  // Errors recorded on the selector while it was built are reported here, before any text is
  // produced.
  if (sel.Err()) return *sel.Err();
  auto [text, a] = sel.Query();
  *q = std::move(text);
  *args = std::move(a);
  return Ok();
}

namespace {

// Decodes a single-column row into one element. The holder kind follows E, and any E other than
// string, int64_t or double is read as a bool.
template <class E>
Status ReadOne(const sql::Row& r, std::vector<E>* dest) {
  if (r.ColumnCount() != 1) return Error("sql/scan: columns do not match in length");
  sql::Holder h;
  if constexpr (std::is_same_v<E, std::string>) h.kind = sql::HolderKind::NullString;
  else if constexpr (std::is_same_v<E, int64_t>) h.kind = sql::HolderKind::NullInt64;
  else if constexpr (std::is_same_v<E, double>) h.kind = sql::HolderKind::NullFloat64;
  else h.kind = sql::HolderKind::NullBool;
  if (auto st = r.Scan(0, h); !st.ok()) return st;
  if constexpr (std::is_same_v<E, std::string>) dest->push_back(h.s);
  else if constexpr (std::is_same_v<E, int64_t>) dest->push_back(h.i);
  else if constexpr (std::is_same_v<E, double>) dest->push_back(h.f);
  else dest->push_back(h.b);
  return Ok();
}

}  // namespace

template <class E>
Status ReadList(const Context& ctx, sql::Driver& drv, const std::string& q, const std::vector<sql::Arg>& args,
                std::vector<E>* dest) {
  // A null destination is an error rather than a crash. Rows are appended, so existing elements
  // stay in front.
  if (!dest) return Error("sql/scan: destination is not a list");
  return drv.Query(ctx, q, args, [&](const sql::Row& r) -> Status {
    // ValueRow takes every column with an untyped holder and keeps the driver's column names
    // beside the values.
    if constexpr (std::is_same_v<E, ValueRow>) {
      ValueRow row;
      for (int i = 0; i < r.ColumnCount(); ++i) {
        sql::Holder h(sql::HolderKind::Any);
        if (auto st = r.Scan(i, h); !st.ok()) return st;
        row.columns.emplace_back(r.ColumnName(i));
        row.values.push_back(h.any);
      }
      dest->push_back(std::move(row));
      return Ok();
    } else {
      return ReadOne<E>(r, dest);
    }
  });
}

// Only these five element types are instantiated, so ReadList with any other E fails to link.
template Status ReadList<std::string>(const Context&, sql::Driver&, const std::string&, const std::vector<sql::Arg>&,
                                      std::vector<std::string>*);
template Status ReadList<int64_t>(const Context&, sql::Driver&, const std::string&, const std::vector<sql::Arg>&,
                                  std::vector<int64_t>*);
template Status ReadList<double>(const Context&, sql::Driver&, const std::string&, const std::vector<sql::Arg>&,
                                 std::vector<double>*);
template Status ReadList<bool>(const Context&, sql::Driver&, const std::string&, const std::vector<sql::Arg>&,
                               std::vector<bool>*);
template Status ReadList<ValueRow>(const Context&, sql::Driver&, const std::string&, const std::vector<sql::Arg>&,
                                   std::vector<ValueRow>*);

}  // namespace kvz::ent
