/*
 * Declares the generic read side of entity queries. QueryState holds what a query builder has
 * collected: metadata, predicates, order terms, interceptors and an optional path. The Query*
 * templates prepare that state, then run the SQL built in query.cpp through any interceptors.
 * QueryAll and QueryCount return records and counts; QueryScan feeds select and group-by builders,
 * whose typed readers come from SelectorReaders. First, Only, IDs and Exist are built on these:
 * they set Limit, Fields or Unique on the shared QueryContext before delegating. Because they
 * change that context, the changes stay on the query afterwards.
 */
#pragma once
// The generic read side: query state, preparation, list fetch, count, the
// select and group-by scans and the typed selector readers.
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/system/ent/builders.h"
#include "model/system/ent/context.h"
#include "model/system/ent/errors.h"
#include "model/system/ent/hook.h"
#include "model/system/ent/record.h"
#include "model/system/ent/sql/graph.h"

namespace kvz::ent {

using OrderFunc = std::function<void(sql::Selector&)>;
// An aggregate gives one column expression for the select list.
using AggregateFunc = std::function<std::string(sql::Selector&)>;

// Order terms and aggregates over columns of the query's table.
OrderFunc Asc(std::vector<std::string> fields);
// Each field becomes a descending term, in the order given.
OrderFunc Desc(std::vector<std::string> fields);
// Counts all rows of the group or the query.
AggregateFunc Count();
// Max and Min compare by the selector's Ordered column; Sum and Mean use the plain qualified
// column.
AggregateFunc Max(std::string field);
AggregateFunc Min(std::string field);
AggregateFunc Sum(std::string field);
AggregateFunc Mean(std::string field);
// The aggregate under a column name of its own.
AggregateFunc As(AggregateFunc fn, std::string name);

// One scanned row of any shape (a group-by of several columns).
struct ValueRow {
  // Column names in the order the driver returned them, paired by index with values.
  std::vector<std::string> columns;
  std::vector<Value> values;
  const Value* Get(std::string_view column) const;
};

// The mutable state a typed query builder keeps; copying it shallowly shares ctx, so use Clone for
// an independent query.
struct QueryState {
  // Not owned; the entity metadata must outlive the state.
  const EntityMeta* meta = nullptr;
  Config config;
  // Shared with the Context set by setContextOp, so limits and fields set here are what
  // interceptors and the SQL builders see.
  std::shared_ptr<QueryContext> ctx;
  std::vector<OrderFunc> order;
  std::vector<InterceptorPtr> inters;
  std::vector<sql::SelectorFunc> predicates;
  // Base selector to build on; set by prepareQuery from path, or left empty to select from the
  // entity's table.
  std::optional<sql::Selector> sql;
  // Resolved lazily in prepareQuery, so a path query can fail only when it runs.
  std::function<Result<sql::Selector>(const Context&)> path;

  std::shared_ptr<QueryState> Clone() const;
};

// Must run before the SQL builders below read the state; it may replace sql.
Status prepareQuery(const Context& ctx, QueryState& s, const std::any& query);
// The read of the state; it refers to the state's lists, so it is used
// while the state exists.
sql::QuerySpec querySpec(const QueryState& s);
// Builds the complete selector used by the scan functions.
sql::Selector sqlQuery(const QueryState& s);
// Counts rows, using the fields and uniqueness settings described at its definition.
Result<int64_t> sqlCount(const Context& ctx, const QueryState& s);

// Reads every row of the statement into the list: one column per row for
// texts, integers, floats and booleans (NULL reads as the zero value), any
// number for ValueRow.
template <class E>
Status ReadList(const Context& ctx, sql::Driver& drv, const std::string& q, const std::vector<sql::Arg>& args,
                std::vector<E>* dest);

// Fills q and args with the select statement and its bound arguments, ready for ReadList.
Status selectSQLScanRun(const Context& ctx, const QueryState& s, const std::vector<AggregateFunc>& fns,
                        std::string* q, std::vector<sql::Arg>* args);
// Like selectSQLScanRun, but the statement groups by the requested fields; it can fail on selector
// errors.
Status groupBySQLScanRun(const Context& ctx, const QueryState& s, const std::vector<AggregateFunc>& fns,
                         std::string* q, std::vector<sql::Arg>* args);

// Fetches records with the spec from querySpec. Holders are chosen per column by ScanValues, and
// each row makes a new record with the state's config. Records are pushed before their values are
// assigned, so a failing row stops the query with an error, not a partial list.
template <class T>
Result<std::vector<RecordPtr<T>>> sqlAll(const Context& ctx, const QueryState& s) {
  std::vector<RecordPtr<T>> nodes;
  sql::QuerySpec spec = querySpec(s);
  const EntityMeta& meta = *s.meta;
  spec.scan_values = [&meta](const std::vector<std::string>& cols) { return ScanValues(meta, cols); };
  spec.assign = [&](const std::vector<std::string>& cols, std::vector<sql::Holder>& vals) {
    auto r = std::make_shared<typename T::Record>();
    r->config = s.config;
    nodes.push_back(r);
    return AssignValues(*r, cols, vals);
  };
  if (auto st = sql::QueryNodes(ctx, *s.config.driver, spec); !st.ok()) return st.error();
  return nodes;
}

// Prepares the state, then runs the fetch through the interceptors. The innermost step takes the
// query as std::any and uses the state of the query it receives, so an interceptor that passes on
// a different query changes what is fetched.
template <class T>
Result<std::vector<RecordPtr<T>>> QueryAll(const Context& ctx, const typename T::Query& q) {
  using Q = typename T::Query;
  QueryState& s = *q.state();
  Context c = setContextOp(ctx, s.ctx, "All");
  if (auto st = prepareQuery(c, s, std::any(q)); !st.ok()) return st.error();
  Querier inner = [](const Context& cc, std::any qa) -> Result<std::any> {
    auto* qq = std::any_cast<Q>(&qa);
    if (!qq) return Error("unexpected query type " + AnyTypeName(qa));
    auto r = sqlAll<T>(cc, *qq->state());
    if (!r.ok()) return r.error();
    return std::any(std::move(*r));
  };
  return withInterceptors<std::vector<RecordPtr<T>>, Q>(c, q, std::move(inner), s.inters);
}

// Same flow as QueryAll, with sqlCount as the innermost step and the operation named Count.
template <class T>
Result<int64_t> QueryCount(const Context& ctx, const typename T::Query& q) {
  using Q = typename T::Query;
  QueryState& s = *q.state();
  Context c = setContextOp(ctx, s.ctx, "Count");
  if (auto st = prepareQuery(c, s, std::any(q)); !st.ok()) return st.error();
  Querier inner = [](const Context& cc, std::any qa) -> Result<std::any> {
    auto* qq = std::any_cast<Q>(&qa);
    if (!qq) return Error("unexpected query type " + AnyTypeName(qa));
    auto r = sqlCount(cc, *qq->state());
    if (!r.ok()) return r.error();
    return std::any(*r);
  };
  return withInterceptors<int64_t, Q>(c, q, std::move(inner), s.inters);
}

// Scan of the select (group_by false) or group-by builder over the root query.
template <class T, class E>
Status QueryScan(const Context& ctx, const typename T::Query& root, std::shared_ptr<std::vector<AggregateFunc>> fns,
                 bool group_by, std::vector<E>* dest) {
  using Q = typename T::Query;
  // Preparation uses the root query's state. The scan closure then builds its statement from
  // whichever query the interceptor chain hands it.
  QueryState& s = *root.state();
  Context c = setContextOp(ctx, s.ctx, group_by ? "GroupBy" : "Select");
  if (auto st = prepareQuery(c, s, std::any(root)); !st.ok()) return st;
  // The aggregate list is captured by shared pointer, so it stays alive however long the
  // interceptor chain keeps the closure.
  std::function<Status(const Context&, const Q&, std::vector<E>*)> scan =
      [fns, group_by](const Context& cc, const Q& q, std::vector<E>* d) -> Status {
    std::string text;
    std::vector<sql::Arg> args;
    const QueryState& qs = *q.state();
    Status st = group_by ? groupBySQLScanRun(cc, qs, *fns, &text, &args) : selectSQLScanRun(cc, qs, *fns, &text, &args);
    if (!st.ok()) return st;
    return ReadList<E>(cc, *qs.config.driver, text, args, d);
  };
  return scanWithInterceptors<Q, E>(c, root, scan, s.inters, dest);
}

// Selects only the id through QueryScan with no aggregates. A path query is made DISTINCT unless
// Unique was set. Appending id to the shared Fields changes the query itself; a second call adds
// it again, and Unique in sqlQuery folds the duplicate.
template <class T>
Result<std::vector<int64_t>> QueryIDs(const Context& ctx, const typename T::Query& q) {
  QueryState& s = *q.state();
  if (!s.ctx->Unique && s.path) s.ctx->Unique = true;
  Context c = setContextOp(ctx, s.ctx, "IDs");
  s.ctx->Fields.push_back("id");
  std::vector<int64_t> ids;
  if (auto st = QueryScan<T, int64_t>(c, q, std::make_shared<std::vector<AggregateFunc>>(), false, &ids); !st.ok())
    return st.error();
  return ids;
}

// The statement of Query().Where(ID(id)).Only() for the entity.
std::string GetByIDText(const EntityMeta& meta);

// Get by id. Without interceptors the read is what Query().Where(ID(id))
// .Only() runs, the same statement, without building it again for every
// call; with interceptors it is that query itself, so that they see it.
template <class T, class General>
Result<RecordPtr<T>> QueryGet(const Context& ctx, const Config& cfg, const EntityMeta& meta, int64_t id,
                              General&& general) {
  // Any interceptor registered for this entity sends the call through the general query, so
  // interceptors see a real query.
  if (!cfg.inters->Get(meta.index).empty()) return general();
  // Built on the first call that reaches this line and reused by every later call of the same
  // instantiation.
  static const std::string text = GetByIDText(meta);
  struct Read {
    const Config& cfg;
    RecordPtr<T> found;
    int rows = 0;
  } read{cfg, nullptr, 0};
  // The id is converted to the entity's id kind before binding.
  std::vector<sql::Arg> args{sql::Arg(ToValue(meta.id_kind, id))};
  // One pointer captured: the row function needs no allocation of its own.
  auto st = cfg.driver->Query(ctx, text, args, [r = &read](const sql::Row& row) -> Status {
    // Rows after the first are only counted, not decoded, so a duplicate still gives
    // NotSingularError.
    if (++r->rows > 1) return Ok();
    r->found = std::make_shared<typename T::Record>();
    r->found->config = r->cfg;
    return AssignRow(*r->found, row);
  });
  if (!st.ok()) return st.error();
  if (read.rows == 0) return NotFoundError(meta.label);
  if (read.rows > 1) return NotSingularError(meta.label);
  return read.found;
}

template <class T>
Result<RecordPtr<T>> QueryFirst(const Context& ctx, const typename T::Query& q) {
  // Limit 1 is set on the shared context, so it stays on the query after this call.
  QueryState& s = *q.state();
  s.ctx->Limit = 1;
  auto nodes = QueryAll<T>(setContextOp(ctx, s.ctx, "First"), q);
  if (!nodes.ok()) return nodes.error();
  if (nodes->empty()) return NotFoundError(s.meta->label);
  return (*nodes)[0];
}

template <class T>
Result<int64_t> QueryFirstID(const Context& ctx, const typename T::Query& q) {
  QueryState& s = *q.state();
  s.ctx->Limit = 1;
  auto ids = QueryIDs<T>(setContextOp(ctx, s.ctx, "FirstID"), q);
  if (!ids.ok()) return ids.error();
  if (ids->empty()) return NotFoundError(s.meta->label);
  return (*ids)[0];
}

// A limit of 2 is enough to tell exactly one match from several, e.g. three matching rows come
// back as two and give NotSingularError.
template <class T>
Result<RecordPtr<T>> QueryOnly(const Context& ctx, const typename T::Query& q) {
  QueryState& s = *q.state();
  s.ctx->Limit = 2;
  auto nodes = QueryAll<T>(setContextOp(ctx, s.ctx, "Only"), q);
  if (!nodes.ok()) return nodes.error();
  if (nodes->size() == 1) return (*nodes)[0];
  if (nodes->empty()) return NotFoundError(s.meta->label);
  return NotSingularError(s.meta->label);
}

// Same checks as QueryOnly, applied to the ids from QueryIDs.
template <class T>
Result<int64_t> QueryOnlyID(const Context& ctx, const typename T::Query& q) {
  QueryState& s = *q.state();
  s.ctx->Limit = 2;
  auto ids = QueryIDs<T>(setContextOp(ctx, s.ctx, "OnlyID"), q);
  if (!ids.ok()) return ids.error();
  if (ids->size() == 1) return (*ids)[0];
  if (ids->empty()) return NotFoundError(s.meta->label);
  return NotSingularError(s.meta->label);
}

// Goes through QueryFirstID, so at most one id is fetched. Not-found becomes false; any other
// error is returned with a prefix, keeping the original as cause.
template <class T>
Result<bool> QueryExist(const Context& ctx, const typename T::Query& q) {
  QueryState& s = *q.state();
  auto id = QueryFirstID<T>(setContextOp(ctx, s.ctx, "Exist"), q);
  if (id.ok()) return true;
  if (IsNotFound(id.error())) return false;
  return Error(Prefixed("check existence: " + id.error().text()), id.error());
}

// The typed readers every select and group-by builder offers. D provides
// Scan(ctx, std::vector<E>*), fields() and label().
template <class D>
class SelectorReaders {
 public:
  // Throws through OkOrRaise instead of returning a Status.
  template <class E>
  void ScanX(const Context& ctx, std::vector<E>* dest) { OkOrRaise(self().Scan(ctx, dest)); }

  // Each plural reader needs at most one selected field; the singular one also needs exactly one
  // row. The X forms raise instead of returning an error.
  Result<std::vector<std::string>> Strings(const Context& ctx) { return Plural<std::string>(ctx, "Strings"); }
  std::vector<std::string> StringsX(const Context& ctx) { return ValueOrRaise(Strings(ctx)); }
  Result<std::string> String(const Context& ctx) { return Single<std::string>(ctx, "Strings"); }
  std::string StringX(const Context& ctx) { return ValueOrRaise(String(ctx)); }

  Result<std::vector<int64_t>> Ints(const Context& ctx) { return Plural<int64_t>(ctx, "Ints"); }
  std::vector<int64_t> IntsX(const Context& ctx) { return ValueOrRaise(Ints(ctx)); }
  Result<int64_t> Int(const Context& ctx) { return Single<int64_t>(ctx, "Ints"); }
  int64_t IntX(const Context& ctx) { return ValueOrRaise(Int(ctx)); }

  Result<std::vector<double>> Float64s(const Context& ctx) { return Plural<double>(ctx, "Float64s"); }
  std::vector<double> Float64sX(const Context& ctx) { return ValueOrRaise(Float64s(ctx)); }
  Result<double> Float64(const Context& ctx) { return Single<double>(ctx, "Float64s"); }
  double Float64X(const Context& ctx) { return ValueOrRaise(Float64(ctx)); }

  Result<std::vector<bool>> Bools(const Context& ctx) { return Plural<bool>(ctx, "Bools"); }
  std::vector<bool> BoolsX(const Context& ctx) { return ValueOrRaise(Bools(ctx)); }
  Result<bool> Bool(const Context& ctx) { return Single<bool>(ctx, "Bools"); }
  bool BoolX(const Context& ctx) { return ValueOrRaise(Bool(ctx)); }

 private:
  // CRTP cast; valid only when D derives from SelectorReaders<D>.
  D& self() { return static_cast<D&>(*this); }

  template <class E>
  Result<std::vector<E>> Plural(const Context& ctx, std::string_view name) {
    if (self().fields().size() > 1)
      return Error(Prefixed(std::string(name) + " is not achievable when selecting more than 1 field"));
    std::vector<E> v;
    if (auto st = self().Scan(ctx, &v); !st.ok()) return st.error();
    return v;
  }
  template <class E>
  Result<E> Single(const Context& ctx, std::string_view name) {
    auto v = Plural<E>(ctx, name);
    if (!v.ok()) return v.error();
    if (v->size() == 1) return E((*v)[0]);
    if (v->empty()) return NotFoundError(self().label());
    return Error(Prefixed(std::string(name) + " returned " + std::to_string(v->size()) +
                          " results when one was expected"));
  }
};

}  // namespace kvz::ent
