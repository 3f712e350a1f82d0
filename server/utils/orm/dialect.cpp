/*
 * Turns one database kind (SQLite, MySQL, PostgreSQL or SQL Server) into the SQL text that differs
 * between kinds. That text covers quoted names and literals, bound-value marks and limits, paging
 * tails, insert variants, column types and DDL, catalogue queries and time text. Every method is
 * const and branches on kind_, and ColumnType also reads default_string_size_ for text columns.
 * ColumnDDL builds on ColumnType, Quote and Literal, and AddColumn builds on ColumnDDL. TimeText
 * writes times through Time's SQLite text format, and ParseTime reads them back through the same
 * format.
 */
#include "utils/orm/dialect.h"

#include <cctype>

namespace kvz::orm {

std::string_view Dialect::Name() const {
  // SQL Server is named "sqlserver" rather than after its enum value; the empty string is returned
  // only for a value outside the four kinds.
  switch (kind_) {
    case Kind::Sqlite: return "sqlite";
    case Kind::Mysql: return "mysql";
    case Kind::Postgres: return "postgres";
    case Kind::Mssql: return "sqlserver";
  }
  return "";
}

// Wraps the identifier in the kind's quote pair and doubles every closing quote inside it, so the
// name cannot end the quoting early. For example, a`b becomes `a``b` on MySQL and a]b becomes
// [a]]b] on SQL Server; an opening bracket inside the name is left alone.
std::string Dialect::Quote(std::string_view ident) const {
  char open = '"', close = '"';
  if (kind_ == Kind::Mysql) open = close = '`';
  if (kind_ == Kind::Mssql) { open = '['; close = ']'; }
  std::string out(1, open);
  for (char c : ident) {
    if (c == close) out += close;
    out += c;
  }
  out += close;
  return out;
}

// SQL Server gets an N'...' literal so the text is read as national (Unicode) characters; for
// every kind a single quote is doubled, so it's becomes 'it''s'.
std::string Dialect::Literal(std::string_view text) const {
  std::string out = kind_ == Kind::Mssql ? "N'" : "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    // MySQL reads backslash escapes inside literals.
    if (c == '\\' && kind_ == Kind::Mysql) out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// Non-SQLite kinds get numbered named marks, e.g. n = 3 gives :p3. SQLite ignores n, so its values
// are matched to the marks by position.
std::string Dialect::Mark(size_t n) const {
  if (kind_ == Kind::Sqlite) return "?";
  return ":p" + std::to_string(n);
}

// A fixed cap per kind; 2100 is also the fallback for a Kind outside the four.
size_t Dialect::MaxBoundValues() const {
  switch (kind_) {
    case Kind::Sqlite: return 32766;    // the default since SQLite 3.32
    case Kind::Mysql: return 65535;     // prepared statements; also keeps one packet bounded
    case Kind::Postgres: return 65535;  // the protocol counts parameters in 16 bits
    case Kind::Mssql: return 2100;
  }
  return 2100;
}

// Every non-empty result starts with a space so it can be appended to the statement. Worked cases:
// SQL Server with limit 10, offset 0 and no order gives " ORDER BY (SELECT NULL) OFFSET 0 ROWS
// FETCH NEXT 10 ROWS ONLY"; SQLite with limit -1 and offset 20 gives " LIMIT -1 OFFSET 20".
std::string Dialect::Paging(int64_t limit, int64_t offset, bool has_order) const {
  bool lim = limit >= 0, off = offset > 0;
  // With neither a limit nor a positive offset there is no tail, whatever has_order says.
  if (!lim && !off) return "";
  std::string s;
  switch (kind_) {
    case Kind::Mssql:
      // OFFSET ... FETCH is only accepted after ORDER BY, so an unordered query gets a constant
      // sort key that imposes no particular order.
      if (!has_order) s += " ORDER BY (SELECT NULL)";
      // OFFSET is always written, as 0 when only a limit is given, because FETCH NEXT may only
      // follow it.
      s += " OFFSET " + std::to_string(off ? offset : 0) + " ROWS";
      if (lim) s += " FETCH NEXT " + std::to_string(limit) + " ROWS ONLY";
      return s;
    case Kind::Postgres:
      if (lim) s += " LIMIT " + std::to_string(limit);
      if (off) s += " OFFSET " + std::to_string(offset);
      return s;
    case Kind::Mysql:
      // MySQL accepts OFFSET only after a LIMIT, so with no limit a row count too large ever to be
      // reached is written instead.
      s += " LIMIT " + (lim ? std::to_string(limit) : std::string("18446744073709551615"));
      if (off) s += " OFFSET " + std::to_string(offset);
      return s;
    case Kind::Sqlite:
      // SQLite likewise needs LIMIT before OFFSET, and a negative limit there means no limit.
      s += " LIMIT " + std::to_string(lim ? limit : -1);
      if (off) s += " OFFSET " + std::to_string(offset);
      return s;
  }
  return s;
}

// Only SQLite and MySQL have an ignoring verb. PostgreSQL gets its skip from InsertTail's ON
// CONFLICT, and SQL Server gets a plain insert.
std::string Dialect::InsertVerb(bool ignore) const {
  if (ignore && kind_ == Kind::Sqlite) return "INSERT OR IGNORE INTO";
  if (ignore && kind_ == Kind::Mysql) return "INSERT IGNORE INTO";
  return "INSERT INTO";
}

// Adds text only for PostgreSQL: ON CONFLICT DO NOTHING when ignoring, then RETURNING with the
// quoted column when one is named, e.g. " ON CONFLICT DO NOTHING RETURNING "id"".
std::string Dialect::InsertTail(bool ignore, const std::string& returning_column) const {
  std::string s;
  if (kind_ == Kind::Postgres) {
    if (ignore) s += " ON CONFLICT DO NOTHING";
    if (!returning_column.empty()) s += " RETURNING " + Quote(returning_column);
  }
  return s;
}

// Only SQL Server with a named column gets a clause, e.g. " OUTPUT INSERTED.[id]".
std::string Dialect::InsertOutput(const std::string& returning_column) const {
  if (kind_ != Kind::Mssql || returning_column.empty()) return "";
  return " OUTPUT INSERTED." + Quote(returning_column);
}

std::string Dialect::ColumnType(const ColumnDef& c) const {
  bool key_auto = c.primary && c.auto_increment;
  // An explicit sql_type wins, except on an auto-increment primary key, whose type must come from
  // the per-kind rules below.
  if (!c.sql_type.empty() && !key_auto) {
    std::string t;
    // The lowercased copy is used only for the comparisons below; when no mapping applies,
    // sql_type is returned in its original spelling.
    for (char ch : c.sql_type) t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Example: "LONGTEXT" becomes nvarchar(MAX) on SQL Server and "text" on SQLite and PostgreSQL,
    // and it stays "LONGTEXT" on MySQL.
    if (kind_ == Kind::Mssql && (t == "text" || t == "longtext")) return "nvarchar(MAX)";
    if (kind_ != Kind::Mysql && t == "longtext") return "text";
    return c.sql_type;
  }
  switch (c.type) {
    case ColType::Bool:
      switch (kind_) {
        case Kind::Sqlite: return "numeric";
        case Kind::Mysql: return "boolean";
        case Kind::Postgres: return "boolean";
        case Kind::Mssql: return "bit";
      }
      break;
    case ColType::Int:
    case ColType::Uint: {
      bool u = c.type == ColType::Uint;
      // SQLite gets plain "integer" so that ColumnDDL's INTEGER PRIMARY KEY AUTOINCREMENT is
      // valid; the other kinds declare their own auto-increment, serial or identity column here.
      if (key_auto) {
        switch (kind_) {
          case Kind::Sqlite: return "integer";
          case Kind::Mysql: return u ? "bigint unsigned AUTO_INCREMENT" : "bigint AUTO_INCREMENT";
          case Kind::Postgres: return "bigserial";
          case Kind::Mssql: return "bigint IDENTITY(1,1)";
        }
      }
      if (kind_ == Kind::Sqlite) return "integer";
      // Width comes from c.bits: up to 8 gives tinyint on MySQL and smallint elsewhere, up to 16
      // gives smallint, up to 32 gives int (integer on PostgreSQL), and anything wider gives
      // bigint. For example, a 32-bit Uint on MySQL becomes "int unsigned".
      std::string base = c.bits <= 8 ? (kind_ == Kind::Mysql ? "tinyint" : "smallint")
                         : c.bits <= 16 ? "smallint"
                         : c.bits <= 32 ? (kind_ == Kind::Postgres ? "integer" : "int")
                                        : "bigint";
      // Only MySQL gets an unsigned type; elsewhere a Uint keeps the signed type of its width.
      if (u && kind_ == Kind::Mysql) base += " unsigned";
      return base;
    }
    case ColType::Float:
      switch (kind_) {
        case Kind::Sqlite: return "real";
        case Kind::Mysql: return "double";
        case Kind::Postgres: return "double precision";
        case Kind::Mssql: return "float";
      }
      break;
    case ColType::Time:
      switch (kind_) {
        case Kind::Sqlite: return "datetime";
        case Kind::Mysql: return "datetime(3)";
        case Kind::Postgres: return "timestamptz";
        case Kind::Mssql: return "datetimeoffset";
      }
      break;
    case ColType::Text: {
      int size = c.size;
      // Only MySQL and SQL Server fill in a size when none is given. SQLite always gets text, and
      // PostgreSQL gets text when the size is zero or negative.
      if (size <= 0 && (kind_ == Kind::Mysql || kind_ == Kind::Mssql)) {
        size = default_string_size_;
        // Keys and indexed texts need a bounded type.
        if (size <= 0 && (c.primary || !c.indexes.empty() || c.unique)) size = 191;
      }
      // Worked case: on MySQL with size 0, a default of 0 and an indexed column, size becomes 191
      // and the type is varchar(191); the same column without a key, index or unique flag becomes
      // longtext.
      switch (kind_) {
        case Kind::Sqlite: return "text";
        case Kind::Mysql: return size > 0 ? "varchar(" + std::to_string(size) + ")" : "longtext";
        case Kind::Postgres: return size > 0 ? "varchar(" + std::to_string(size) + ")" : "text";
        case Kind::Mssql: return size > 0 ? "nvarchar(" + std::to_string(size) + ")" : "nvarchar(MAX)";
      }
      break;
    }
  }
  // Reached only when no case above returned a type, e.g. for a Kind outside the four.
  return "text";
}

// Accepts an optional sign followed by digits containing at most one dot, so "-3.5" and "+7" pass
// while "1e3", "3.1.4" and a lone "-" fail. ColumnDDL writes a passing default without quotes.
static bool Numeric(std::string_view s) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  bool dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && !dot) { dot = true; continue; }
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string Dialect::ColumnDDL(const ColumnDef& c, bool inline_primary) const {
  // Builds the parts in a fixed order: the quoted name, the type from ColumnType, then the key,
  // NOT NULL, UNIQUE, DEFAULT and, on MySQL only, COMMENT.
  std::string s = Quote(c.name) + " " + ColumnType(c);
  // With an inline key, the NOT NULL clause below is left out, and AUTOINCREMENT is added only for
  // SQLite.
  if (inline_primary) {
    s += " PRIMARY KEY";
    if (c.auto_increment && kind_ == Kind::Sqlite) s += " AUTOINCREMENT";
  }
  // A primary column that is not declared inline still gets NOT NULL.
  if ((c.not_null || c.primary) && !inline_primary) s += " NOT NULL";
  // UNIQUE is left off a primary column, whose key is already unique.
  if (c.unique && !c.primary) s += " UNIQUE";
  if (c.default_value) {
    const std::string& d = *c.default_value;
    std::string lit;
    if (c.type == ColType::Bool) {
      // Only true, TRUE, True and 1 read as true; any other text, such as "yes", gives false.
      // PostgreSQL gets true or false, and the other kinds get 1 or 0.
      bool t = d == "true" || d == "1" || d == "TRUE" || d == "True";
      lit = kind_ == Kind::Postgres ? (t ? "true" : "false") : (t ? "1" : "0");
    } else if ((c.type == ColType::Int || c.type == ColType::Uint || c.type == ColType::Float) && Numeric(d)) {
      lit = d;
    } else {
      lit = Literal(d);
    }
    s += " DEFAULT " + lit;
  }
  // MySQL carries column comments inside the definition. PostgreSQL gets them as separate
  // statements from ColumnComments, and the other kinds leave them out.
  if (kind_ == Kind::Mysql && !c.comment.empty()) s += " COMMENT " + Literal(c.comment);
  return s;
}

std::vector<std::string> Dialect::ColumnComments(const std::string& table, const ColumnDef& c) const {
  // The statement names the table and the column, so it can run only after both exist.
  if (kind_ != Kind::Postgres || c.comment.empty()) return {};
  return {"COMMENT ON COLUMN " + Quote(table) + "." + Quote(c.name) + " IS " + Literal(c.comment)};
}

std::string Dialect::AddColumn(const std::string& table, const ColumnDef& c) const {
  // Works on a copy, so the caller's definition keeps its NOT NULL flag.
  ColumnDef d = c;
  // A column added to a table with rows must accept them without a value.
  if (!d.default_value) d.not_null = false;
  // SQL Server's ALTER TABLE takes ADD without the COLUMN keyword.
  std::string verb = kind_ == Kind::Mssql ? " ADD " : " ADD COLUMN ";
  return "ALTER TABLE " + Quote(table) + verb + ColumnDDL(d, false);
}

std::string Dialect::CreateIndex(const std::string& table, const std::string& name, const std::vector<std::string>& cols,
                                 bool unique) const {
  std::string s = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  s += Quote(name) + " ON " + Quote(table) + " (";
  // Columns are quoted one by one and joined with commas and no spaces; an empty list gives "()".
  for (size_t i = 0; i < cols.size(); ++i) s += (i ? "," : "") + Quote(cols[i]);
  return s + ")";
}

// Each query counts only base tables, so a view of the same name gives 0. MySQL and PostgreSQL
// look only in the current database or schema, and SQL Server only in the current catalog.
std::string Dialect::HasTableSql() const {
  switch (kind_) {
    case Kind::Sqlite: return "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = :p0";
    case Kind::Mysql:
      return "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = :p0 "
             "AND table_type = 'BASE TABLE'";
    case Kind::Postgres:
      return "SELECT count(*) FROM information_schema.tables WHERE table_schema = CURRENT_SCHEMA() AND "
             "table_name = :p0 AND table_type = 'BASE TABLE'";
    case Kind::Mssql:
      return "SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = :p0 AND TABLE_CATALOG = DB_NAME() "
             "AND TABLE_TYPE = 'BASE TABLE'";
  }
  return "";
}

std::string Dialect::ColumnsSql() const {
  switch (kind_) {
    case Kind::Sqlite: return "SELECT name FROM pragma_table_info(:p0)";
    case Kind::Mysql:
      return "SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = :p0";
    case Kind::Postgres:
      return "SELECT column_name FROM information_schema.columns WHERE table_schema = CURRENT_SCHEMA() AND "
             "table_name = :p0";
    case Kind::Mssql:
      return "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = :p0 AND TABLE_CATALOG = DB_NAME()";
  }
  return "";
}

// On SQL Server, :p0 is resolved through OBJECT_ID as an object name instead of being compared as
// text.
std::string Dialect::HasIndexSql() const {
  switch (kind_) {
    case Kind::Sqlite: return "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = :p0 AND name = :p1";
    case Kind::Mysql:
      return "SELECT count(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
             "table_name = :p0 AND index_name = :p1";
    case Kind::Postgres:
      return "SELECT count(*) FROM pg_indexes WHERE schemaname = CURRENT_SCHEMA() AND tablename = :p0 AND "
             "indexname = :p1";
    case Kind::Mssql: return "SELECT count(*) FROM sys.indexes WHERE object_id = OBJECT_ID(:p0) AND name = :p1";
  }
  return "";
}

std::string Dialect::TimeText(const Time& t) const {
  switch (kind_) {
    // These three kinds store the time with its zone, as Time's SQLite text.
    case Kind::Sqlite:
    case Kind::Postgres:
    case Kind::Mssql:
      return t.SQLite();
    case Kind::Mysql: {
      // DATETIME holds no zone: rows keep UTC and are shown in local time.
      std::string s = t.UTC().SQLite();
      // Strips the zone suffix, taken as the last +, - or Z beyond index 10, so the hyphens of the
      // date itself are never mistaken for a zone sign.
      auto p = s.find_last_of("+-Z");
      if (p != std::string::npos && p > 10) s.erase(p);
      return s;
    }
  }
  return t.SQLite();
}

Result<Time> Dialect::ParseTime(std::string_view text) const {
  std::string s(text);
  // "... +00:00" (SQL Server) and "...+00" (PostgreSQL) into "+HH:MM".
  if (s.size() > 6 && s[s.size() - 7] == ' ' && (s[s.size() - 6] == '+' || s[s.size() - 6] == '-'))
    s.erase(s.size() - 7, 1);
  // Example: "2024-01-02 03:04:05+00" has a sign three characters from the end and is longer than
  // 19, so ":00" is appended. A bare date such as 2024-01-02, whose hyphen also sits three from
  // the end, is left alone by the length check.
  if (s.size() > 3 && (s[s.size() - 3] == '+' || s[s.size() - 3] == '-') && s.size() > 19)
    s += ":00";
  auto r = Time::ParseSQLite(s);
  // A parse failure is passed back unchanged.
  if (!r.ok()) return r;
  // SQLite's text is returned as parsed, in the zone it was written with; every other kind is
  // converted to local time.
  if (kind_ == Kind::Sqlite) return r;
  return r->Local();
}

}  // namespace kvz::orm
