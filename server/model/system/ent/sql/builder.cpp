/*
 * Renders SQLite conditions, orderings and SELECT statements as text plus an ordered list of bound
 * arguments. Each condition builder returns a P whose "?" placeholders line up one to one with its
 * args. And, Or, Join and Selector join the text and the arguments in the same order, so that
 * alignment holds through any nesting. A Selector collects columns, conditions, grouping, ordering
 * and paging, and Query puts them together in SQL clause order. Values of time kind are compared
 * through the instant function on both sides instead of as stored text.
 */
#include "model/system/ent/sql/builder.h"

#include <algorithm>

namespace kvz::ent::sql {

namespace {

// Wraps an identifier in backticks and doubles each backtick inside it, so a`b becomes `a``b`. The
// loop copies up to and including each tick, then appends the second one.
void QuoteTo(std::string& out, std::string_view ident) {
  out += '`';
  for (size_t start = 0;;) {
    size_t tick = ident.find('`', start);
    if (tick == std::string_view::npos) {
      out.append(ident.substr(start));
      break;
    }
    out.append(ident.substr(start, tick + 1 - start));
    out += '`';
    start = tick + 1;
  }
  out += '`';
}

}  // namespace

std::string Quote(std::string_view ident) {
  std::string s;
  s.reserve(ident.size() + 2);
  QuoteTo(s, ident);
  return s;
}

std::string Instant(std::string_view expr) {
  std::string s(kInstantFunction);
  s += '(';
  s += expr;
  s += ')';
  return s;
}

namespace {

P Cmp(std::string col, std::string_view op, Arg v) {
  P p;
  // Only the argument's kind decides the form: a time value wraps both the column and the
  // placeholder in the instant function, so stored time texts compare as instants.
  if (v.value().kind() == Kind::Time) {
    p.sql = Instant(col);
    p.sql += ' ';
    p.sql += op;
    p.sql += ' ';
    p.sql += Instant("?");
  } else {
    p.sql = std::move(col);
    p.sql += ' ';
    p.sql += op;
    p.sql += " ?";
  }
  p.args.reserve(1);
  p.args.push_back(std::move(v));
  return p;
}

P List(std::string col, std::string_view op, std::vector<Arg> vs) {
  // An empty list can match nothing, and SQL rejects "IN ()". IN therefore becomes the constant
  // FALSE and NOT IN the constant TRUE, both with no arguments.
  if (vs.empty()) return P{op == "IN" ? "FALSE" : "TRUE", {}};
  // The instant form is used only when every argument is a time; a single non-time value keeps the
  // plain column for the whole list.
  bool time = std::all_of(vs.begin(), vs.end(), [](const Arg& a) { return a.value().kind() == Kind::Time; });
  P p;
  p.sql = time ? Instant(col) : std::move(col);
  p.sql += ' ';
  p.sql += op;
  p.sql += " (";
  const std::string one = time ? Instant("?") : std::string("?");
  for (size_t i = 0; i < vs.size(); ++i) {
    if (i) p.sql += ", ";
    p.sql += one;
  }
  p.sql += ')';
  p.args = std::move(vs);
  return p;
}

// Backslash-escapes the LIKE wildcards and the escape character itself, to match the ESCAPE '\\'
// clause of Like and ContainsFold. For example, 50%_off becomes 50\%\_off.
std::string EscapeLike(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

P Like(std::string col, std::string pattern, bool secret) {
  P p;
  p.sql = std::move(col) + " LIKE ? ESCAPE '\\'";
  p.args.push_back(Arg(Value::String(std::move(pattern)), secret));
  return p;
}

P Join(std::vector<P> ps, std::string_view op) {
  // An empty AND is TRUE and any other empty join is FALSE, the neutral value of each. A single
  // condition is returned without parentheses.
  if (ps.empty()) return P{op == " AND " ? "TRUE" : "FALSE", {}};
  if (ps.size() == 1) return std::move(ps[0]);
  P out;
  out.sql = "(";
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i) out.sql += op;
    out.sql += ps[i].sql;
    // Arguments are moved in the same order as the SQL pieces, so each placeholder keeps its own
    // value.
    for (auto& a : ps[i].args) out.args.push_back(std::move(a));
  }
  out.sql += ')';
  return out;
}

}  // namespace

P EQ(std::string col, Arg v) { return Cmp(std::move(col), "=", std::move(v)); }
P NEQ(std::string col, Arg v) { return Cmp(std::move(col), "<>", std::move(v)); }
P GT(std::string col, Arg v) { return Cmp(std::move(col), ">", std::move(v)); }
P GTE(std::string col, Arg v) { return Cmp(std::move(col), ">=", std::move(v)); }
P LT(std::string col, Arg v) { return Cmp(std::move(col), "<", std::move(v)); }
P LTE(std::string col, Arg v) { return Cmp(std::move(col), "<=", std::move(v)); }
P In(std::string col, std::vector<Arg> vs) { return List(std::move(col), "IN", std::move(vs)); }
P NotIn(std::string col, std::vector<Arg> vs) { return List(std::move(col), "NOT IN", std::move(vs)); }
P IsNull(std::string col) { return P{std::move(col) + " IS NULL", {}}; }
P NotNull(std::string col) { return P{std::move(col) + " IS NOT NULL", {}}; }
P Contains(std::string col, std::string_view sub, bool secret) {
  // The search text is escaped first, so its own % and _ match literally and only the two added %
  // act as wildcards.
  return Like(std::move(col), "%" + EscapeLike(sub) + "%", secret);
}
P HasPrefix(std::string col, std::string_view prefix, bool secret) {
  return Like(std::move(col), EscapeLike(prefix) + "%", secret);
}
P HasSuffix(std::string col, std::string_view suffix, bool secret) {
  return Like(std::move(col), "%" + EscapeLike(suffix), secret);
}
P EqualFold(std::string col, std::string_view v, bool secret) {
  P p;
  p.sql = "LOWER(" + col + ") = LOWER(?)";
  p.args.push_back(Arg(Value::String(std::string(v)), secret));
  return p;
}
P ContainsFold(std::string col, std::string_view sub, bool secret) {
  P p;
  p.sql = "LOWER(" + col + ") LIKE LOWER(?) ESCAPE '\\'";
  p.args.push_back(Arg(Value::String("%" + EscapeLike(sub) + "%"), secret));
  return p;
}
P And(std::vector<P> ps) { return Join(std::move(ps), " AND "); }
P Or(std::vector<P> ps) { return Join(std::move(ps), " OR "); }
P Not(P p) {
  // The parentheses make NOT apply to the whole condition, including text built with Expr that
  // carries no parentheses of its own.
  p.sql = "NOT (" + p.sql + ")";
  return p;
}
P Expr(std::string sql, std::vector<Arg> args) { return P{std::move(sql), std::move(args)}; }

std::string Asc(std::string_view col) { return std::string(col); }
std::string Desc(std::string_view col) { return std::string(col) + " DESC"; }
std::string Count(std::string_view expr) { return "COUNT(" + std::string(expr) + ")"; }
std::string As(std::string_view expr, std::string_view alias) {
  // The alias is quoted but the expression is not: As("COUNT(*)", "n") gives COUNT(*) AS `n`.
  return std::string(expr) + " AS " + Quote(alias);
}

std::string Selector::C(std::string_view col) const {
  // Text holding a backtick, a parenthesis or a star is treated as already quoted or as an
  // expression. C("COUNT(*)") is returned unchanged, while C("name") on table users gives
  // `users`.`name`.
  if (col.find_first_of("`(*") != std::string_view::npos) return std::string(col);
  std::string s;
  // Room for the quotes and for the comparison a condition appends.
  s.reserve(table_.size() + col.size() + 16);
  if (!table_.empty()) {
    QuoteTo(s, table_);
    s += '.';
  }
  QuoteTo(s, col);
  return s;
}

bool Selector::IsTime(std::string_view col) const {
  // With no time columns set, no column counts as a time column.
  return time_cols_ && std::find(time_cols_->begin(), time_cols_->end(), col) != time_cols_->end();
}

std::string Selector::Ordered(std::string_view col) const { return IsTime(col) ? Instant(C(col)) : C(col); }

Selector& Selector::AppendSelect(std::vector<std::string> columns) {
  for (auto& c : columns) columns_.push_back(std::move(c));
  return *this;
}

Selector& Selector::Where(P p) {
  if (where_.empty()) where_.reserve(4);
  where_.push_back(std::move(p));
  return *this;
}

P Selector::WhereP() const {
  // A single condition is returned as a copy, with no AND join.
  if (where_.size() == 1) return where_[0];
  P out;
  AppendWhere(out.sql, out.args);
  return out;
}

void Selector::AppendWhere(std::string& sql, std::vector<Arg>& args) const {
  for (size_t i = 0; i < where_.size(); ++i) {
    // Conditions are joined by AND without outer parentheses; a P built by And, Or or Join from
    // several parts carries its own parentheses.
    if (i) sql += " AND ";
    sql += where_[i].sql;
    args.insert(args.end(), where_[i].args.begin(), where_[i].args.end());
  }
}

std::pair<std::string, std::vector<Arg>> Selector::Query() const {
  // The estimate only reserves capacity; if it is too low, the string just grows.
  size_t size = 64 + table_.size();
  for (const auto& c : columns_) size += c.size() + 2;
  for (const auto& w : where_) size += w.sql.size() + 5;
  for (const auto& o : order_) size += o.size() + 2;
  for (const auto& g : group_) size += g.size() + 2;
  std::string q;
  q.reserve(size);
  q += "SELECT ";
  if (distinct_) q += "DISTINCT ";
  // With no selected columns, every column is read.
  if (columns_.empty()) {
    q += '*';
  } else {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i) q += ", ";
      q += columns_[i];
    }
  }
  q += " FROM ";
  QuoteTo(q, table_);
  std::vector<Arg> args;
  if (!where_.empty()) {
    q += " WHERE ";
    AppendWhere(q, args);
  }
  if (!group_.empty()) {
    q += " GROUP BY ";
    for (size_t i = 0; i < group_.size(); ++i) {
      if (i) q += ", ";
      q += group_[i];
    }
  }
  if (!order_.empty()) {
    q += " ORDER BY ";
    for (size_t i = 0; i < order_.size(); ++i) {
      if (i) q += ", ";
      q += order_[i];
    }
  }
  if (limit_) {
    q += " LIMIT ";
    q += std::to_string(*limit_);
  }
  if (offset_) {
    // SQLite takes no OFFSET without a LIMIT; -1 means no bound.
    if (!limit_) q += " LIMIT -1";
    // An offset of 20 with no limit renders as LIMIT -1 OFFSET 20.
    q += " OFFSET ";
    q += std::to_string(*offset_);
  }
  return {std::move(q), std::move(args)};
}

}  // namespace kvz::ent::sql
