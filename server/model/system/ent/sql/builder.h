#pragma once
// The statement builder for the SQLite dialect. Values are always bound
// parameters; identifiers come from the store's own descriptions and are
// quoted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/system/ent/sql/driver.h"

namespace kvz::ent::sql {

std::string Quote(std::string_view ident);

// Conditions and orderings on times go through the instant function (see
// kvz::InstantText), which every connection of the store registers.
using kvz::kInstantFunction;
// The expression in its instant form: kvz_instant(expr).
std::string Instant(std::string_view expr);
// The instant form of a time or a time text, as the SQL function computes it.
using kvz::InstantText;

// A rendered condition with its arguments.
struct P {
  std::string sql;
  std::vector<Arg> args;
};

P EQ(std::string col, Arg v);
P NEQ(std::string col, Arg v);
P GT(std::string col, Arg v);
P GTE(std::string col, Arg v);
P LT(std::string col, Arg v);
P LTE(std::string col, Arg v);
P In(std::string col, std::vector<Arg> vs);
P NotIn(std::string col, std::vector<Arg> vs);
P IsNull(std::string col);
P NotNull(std::string col);
P Contains(std::string col, std::string_view sub, bool secret = false);
P HasPrefix(std::string col, std::string_view prefix, bool secret = false);
P HasSuffix(std::string col, std::string_view suffix, bool secret = false);
P EqualFold(std::string col, std::string_view v, bool secret = false);
P ContainsFold(std::string col, std::string_view sub, bool secret = false);
P And(std::vector<P> ps);
P Or(std::vector<P> ps);
P Not(P p);
P Expr(std::string sql, std::vector<Arg> args = {});

std::string Asc(std::string_view col);
std::string Desc(std::string_view col);
std::string Count(std::string_view expr = "*");
std::string As(std::string_view expr, std::string_view alias);

// A SELECT statement under construction.
class Selector {
 public:
  Selector() = default;
  explicit Selector(std::string table) : table_(std::move(table)) {}

  const std::string& TableName() const { return table_; }
  // A column qualified by the table: `t`.`c`. An expression that already
  // holds a quote or a parenthesis is kept as it is.
  std::string C(std::string_view col) const;
  // The columns of the table that hold times (not owned: the entity's
  // description outlives every selector). Orderings and aggregates on them
  // compare instants.
  Selector& TimeColumns(const std::vector<std::string>* cols) { time_cols_ = cols; return *this; }
  bool IsTime(std::string_view col) const;
  // The column qualified, in its instant form when it holds times.
  std::string Ordered(std::string_view col) const;

  Selector& Select(std::vector<std::string> columns) { columns_ = std::move(columns); return *this; }
  Selector& AppendSelect(std::vector<std::string> columns);
  const std::vector<std::string>& SelectedColumns() const { return columns_; }
  Selector& Distinct() { distinct_ = true; return *this; }
  Selector& Where(P p);
  Selector& OrderBy(std::string term) { order_.push_back(std::move(term)); return *this; }
  Selector& GroupBy(std::vector<std::string> cols) { group_ = std::move(cols); return *this; }
  Selector& Limit(int64_t n) { limit_ = n; return *this; }
  Selector& Offset(int64_t n) { offset_ = n; return *this; }
  Selector& AddError(Error e) { if (!err_) err_ = std::move(e); return *this; }
  const std::optional<Error>& Err() const { return err_; }

  bool HasWhere() const { return !where_.empty(); }
  // The AND of every condition added.
  P WhereP() const;
  // The same, appended to a statement under construction.
  void AppendWhere(std::string& sql, std::vector<Arg>& args) const;

  // The statement text and its arguments.
  std::pair<std::string, std::vector<Arg>> Query() const;

 private:
  std::string table_;
  const std::vector<std::string>* time_cols_ = nullptr;
  std::vector<std::string> columns_;
  bool distinct_ = false;
  std::vector<P> where_;
  std::vector<std::string> order_;
  std::vector<std::string> group_;
  std::optional<int64_t> limit_;
  std::optional<int64_t> offset_;
  std::optional<Error> err_;
};

}  // namespace kvz::ent::sql
