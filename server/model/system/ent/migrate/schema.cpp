/*
 * Turns table descriptions into SQLite CREATE TABLE and CREATE INDEX statements, each table
 * followed by its indexes. The statements are either run one by one through the schema's driver or
 * written out as text. Both Schema methods refuse a schema with no table list. Create stops at the
 * first failing statement, and the tables already created stay.
 */
#include "model/system/ent/migrate/schema.h"

#include "model/system/ent/errors.h"
#include "model/system/ent/sql/builder.h"

namespace kvz::ent::migrate {

namespace {

// Every integer width shares the single integer column type. An enum value not listed falls back
// to text.
const char* SqlType(ColumnType t) {
  switch (t) {
    case ColumnType::Int64:
    case ColumnType::Int:
    case ColumnType::Uint:
    case ColumnType::Int8: return "integer";
    case ColumnType::String: return "text";
    case ColumnType::Time: return "datetime";
    case ColumnType::Bool: return "bool";
    case ColumnType::JSON: return "json";
  }
  return "text";
}

// Integers are written bare. Strings are quoted with each single quote doubled, so O'Brien becomes
// 'O''Brien'.
std::string Literal(const std::variant<std::string, int64_t>& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  std::string s = "'";
  for (char c : std::get<std::string>(v)) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

}  // namespace

std::vector<std::string> CreateStatements(const std::vector<Table*>& tables) {
  std::vector<std::string> out;
  for (const Table* t : tables) {
    std::string q = "CREATE TABLE IF NOT EXISTS " + sql::Quote(t->name) + " (";
    bool first = true;
    for (const Column& c : *t->columns) {
      if (!first) q += ", ";
      first = false;
      q += sql::Quote(c.name) + " " + SqlType(c.type);
      // A column is marked PRIMARY KEY inline only when the key is exactly this one column,
      // compared by address, so primary_key must point into this table's own column list.
      bool pk = t->primary_key.size() == 1 && t->primary_key[0] == &c;
      if (pk) q += " PRIMARY KEY";
      if (c.increment) q += " AUTOINCREMENT";
      q += c.nullable ? " NULL" : " NOT NULL";
      // UNIQUE is left off the key column because the key is already unique.
      if (c.unique && !pk) q += " UNIQUE";
      if (c.default_value) q += " DEFAULT " + Literal(*c.default_value);
    }
    q += ")";
    out.push_back(std::move(q));
    for (const Index& i : t->indexes) {
      std::string s = std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + sql::Quote(i.name) +
                      " ON " + sql::Quote(t->name) + " (";
      for (size_t k = 0; k < i.columns.size(); ++k) {
        if (k) s += ", ";
        s += sql::Quote(i.columns[k]->name);
      }
      out.push_back(s + ")");
    }
  }
  return out;
}

Status Create(const Context& ctx, const Schema& s, const std::vector<Table*>& tables, const Options&) {
  if (!s.drv) return Error(std::string(kPrefixWord) + "/migrate: no driver", Error("no driver"));
  for (const auto& q : CreateStatements(tables))
    if (auto st = s.drv->Exec(ctx, q, {}, nullptr); !st.ok()) return st;
  return Ok();
}

Status Schema::Create(const Context& ctx, const Options& opts) const {
  if (!tables_) return Error(std::string(kPrefixWord) + "/migrate: no tables", Error("no tables"));
  return migrate::Create(ctx, *this, *tables_, opts);
}

Status Schema::WriteTo(const Context&, std::string* out, const Options&) const {
  if (!tables_) return Error(std::string(kPrefixWord) + "/migrate: no tables", Error("no tables"));
  for (const auto& q : CreateStatements(*tables_)) *out += q + ";\n";
  return Ok();
}

}  // namespace kvz::ent::migrate
