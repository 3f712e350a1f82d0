// Database discovery: the databases, tables and columns of each supported
// database type. Names chosen by the client travel as bound values or as
// quoted identifiers; no client text is spliced into a statement.
#include <cctype>
#include <string>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "service/system/sys_auto_code.h"
#include "utils/orm/connect.h"
#include "utils/orm/db.h"

namespace kvz::system {

namespace resp = model::system::response;

namespace {

// An empty name selects the main connection. Any other name is looked up in the connection list.
// An unknown name yields a default-constructed handle, which RawOn then turns into "db no init".
orm::DB Chosen(const std::string& businessDB) {
  if (businessDB.empty()) return global::KVZ_DB();
  auto list = global::KVZ_DBList();
  auto it = list.find(businessDB);
  return it == list.end() ? orm::DB() : it->second;
}

// Compares ASCII case-insensitively and rejects strings of different lengths first. The cast to
// unsigned char keeps std::tolower defined for bytes above 127.
bool IEq(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A result column by name (servers differ in the case they report).
std::string Cell(const orm::Row& r, const std::string& col) {
  // The loop is bounded by both the column and the value count, so a short row cannot be
  // over-indexed. The first matching column wins. A missing column and a NULL value both give "".
  for (size_t i = 0; i < r.columns.size() && i < r.values.size(); ++i)
    if (IEq(r.columns[i], col)) return r.values[i].value_or("");
  return "";
}

// Every argument is passed as a bound value for the statement's placeholders.
Result<std::vector<orm::Row>> RawOn(const std::string& businessDB, const std::string& sql, std::vector<orm::Arg> args) {
  orm::DB db = Chosen(businessDB);
  if (!db) return Error("db no init");
  return db.Raw(sql, std::move(args));
}

std::vector<resp::Db> Dbs(const std::vector<orm::Row>& rows) {
  std::vector<resp::Db> out;
  // Each row becomes one entry, read from its "database" column.
  for (const auto& r : rows) out.push_back({Cell(r, "database")});
  return out;
}
std::vector<resp::Table> Tables(const std::vector<orm::Row>& rows) {
  std::vector<resp::Table> out;
  // Each row becomes one entry, read from its "table_name" column.
  for (const auto& r : rows) out.push_back({Cell(r, "table_name")});
  return out;
}
std::vector<resp::Column> Columns(const std::vector<orm::Row>& rows) {
  std::vector<resp::Column> out;
  for (const auto& r : rows)
    out.push_back({Cell(r, "data_type"), Cell(r, "column_name"), Cell(r, "data_type_long"), Cell(r, "column_comment")});
  return out;
}

// The placeholders are the table name, then the schema. data_type_long holds the maximum length
// for longtext and varchar, and "precision,scale" for double and decimal, so decimal(10,2) gives
// "10,2". It holds the precision for int and bigint, and "" for any other type.
const char* const kMysqlColumns =
    "\n\tSELECT COLUMN_NAME        column_name,\n       DATA_TYPE          data_type,\n       CASE DATA_TYPE\n"
    "           WHEN 'longtext' THEN c.CHARACTER_MAXIMUM_LENGTH\n           WHEN 'varchar' THEN c.CHARACTER_MAXIMUM_LENGTH\n"
    "           WHEN 'double' THEN CONCAT_WS(',', c.NUMERIC_PRECISION, c.NUMERIC_SCALE)\n"
    "           WHEN 'decimal' THEN CONCAT_WS(',', c.NUMERIC_PRECISION, c.NUMERIC_SCALE)\n"
    "           WHEN 'int' THEN c.NUMERIC_PRECISION\n           WHEN 'bigint' THEN c.NUMERIC_PRECISION\n"
    "           ELSE '' END AS data_type_long,\n       COLUMN_COMMENT     column_comment\n"
    "\tFROM INFORMATION_SCHEMA.COLUMNS c\n\tWHERE table_name = ?\n\t  AND table_schema = ?\n\t";

// The placeholders are the catalog (database), then the table. The schema is fixed to public. The
// comment is the pg_description entry whose object and sub-id match the column's attrelid and
// attnum. Text types report their length, and timestamps report their datetime precision.
const char* const kPgsqlColumns =
    "\n\t\tSELECT psc.COLUMN_NAME AS COLUMN_NAME,\n psc.udt_name AS data_type,\nCASE\n  psc.udt_name \n  WHEN 'text' THEN\n"
    "   concat_ws ( '', '', psc.CHARACTER_MAXIMUM_LENGTH ) \n  WHEN 'varchar' THEN\n"
    "   concat_ws ( '', '', psc.CHARACTER_MAXIMUM_LENGTH ) \n  WHEN 'smallint' THEN\n"
    "   concat_ws ( ',', psc.NUMERIC_PRECISION, psc.NUMERIC_SCALE ) \n  WHEN 'decimal' THEN\n"
    "   concat_ws ( ',', psc.NUMERIC_PRECISION, psc.NUMERIC_SCALE ) \n  WHEN 'integer' THEN\n"
    "   concat_ws ( '', '', psc.NUMERIC_PRECISION ) \n  WHEN 'int4' THEN\n   concat_ws ( '', '', psc.NUMERIC_PRECISION ) \n"
    "  WHEN 'int8' THEN\n   concat_ws ( '', '', psc.NUMERIC_PRECISION ) \n  WHEN 'bigint' THEN\n"
    "   concat_ws ( '', '', psc.NUMERIC_PRECISION ) \n  WHEN 'timestamp' THEN\n"
    "   concat_ws ( '', '', psc.datetime_precision ) \n  ELSE '' \n END AS data_type_long,\n (\n   SELECT\n"
    "    pd.description \n   FROM\n    pg_description pd \n   WHERE\n    (pd.objoid,pd.objsubid) in (\n"
    "       SELECT pa.attrelid,pa.attnum\n       FROM\n        pg_attribute pa \n"
    "      WHERE pa.attrelid = ( SELECT oid FROM pg_class pc WHERE \n      pc.relname = psc.table_name\n      ) \n"
    "      and attname = psc.column_name\n    ) \n ) AS column_comment \nFROM\n INFORMATION_SCHEMA.COLUMNS psc \nWHERE\n"
    " table_catalog = ?\n AND table_schema = 'public' \n AND TABLE_NAME = ?;\n\t";

// The placeholders are the table, then the owner, both compared against lower-cased names. An
// argument therefore only matches when given in lower case, as GetTables and GetDB below return
// it. A NUMBER with scale 0 is reported as int.
const char* const kOracleColumns =
    "\n\t\tselect lower(a.COLUMN_NAME) as \"column_name\",\n"
    "\t\t\t   (CASE WHEN a.DATA_TYPE = 'NUMBER' AND a.DATA_SCALE=0 THEN 'int' else lower(a.DATA_TYPE) end)  as \"data_type\", \n"
    "\t\t\t   (CASE WHEN a.DATA_TYPE = 'NUMBER' THEN a.DATA_PRECISION else a.DATA_LENGTH end) as \"data_type_long\",\n"
    "\t\t\t   b.COMMENTS as \"column_comment\"\n\t\tfrom all_tab_columns a , all_col_comments b\n"
    "\t\t where a.OWNER = b.OWNER\n\t\t and a.TABLE_NAME = b.TABLE_NAME\n\t\t and a.COLUMN_NAME = b.COLUMN_NAME\n"
    "\t\tand lower(a.table_name) = ?\n\t\t and lower(a.OWNER) = ?\t\t \n";

class MysqlDb : public Database {
 public:
  Result<std::vector<resp::Column>> GetColumn(const std::string& b, const std::string& t, const std::string& d) const override {
    // The bind order {table, schema} follows the placeholder order of kMysqlColumns.
    auto r = RawOn(b, kMysqlColumns, {t, d});
    if (!r.ok()) return r.error();
    return Columns(*r);
  }
  Result<std::vector<resp::Db>> GetDB(const std::string& b) const override {
    // The alias is backquoted because DATABASE is a reserved word in MySQL.
    auto r = RawOn(b, "SELECT SCHEMA_NAME AS `database` FROM INFORMATION_SCHEMA.SCHEMATA;", {});
    if (!r.ok()) return r.error();
    return Dbs(*r);
  }
  Result<std::vector<resp::Table>> GetTables(const std::string& b, const std::string& d) const override {
    // Only the tables of the requested schema are listed; the schema is bound.
    auto r = RawOn(b, "select table_name as table_name from information_schema.tables where table_schema = ?", {d});
    if (!r.ok()) return r.error();
    return Tables(*r);
  }
};

// SQL Server bracket quoting of a database name.
std::string MssqlQuote(const std::string& s) {
  std::string out = "[";
  for (char c : s) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

class MssqlDb : public Database {
 public:
  Result<std::vector<resp::Column>> GetColumn(const std::string& b, const std::string& t, const std::string& d) const override {
    // A database name is part of the object path and cannot be bound, so it is bracket-quoted. The
    // table name stays a bound value.
    std::string q = MssqlQuote(d);
    std::string sql = "select sc.name as column_name, st.name as data_type, sc.length as data_type_long from " + q +
                      ".DBO.syscolumns sc left join " + q + ".DBO.systypes st on sc.xtype = st.xtype where st.usertype = 0 "
                      "and sc.id in (select id from " + q + ".DBO.sysobjects where xtype = 'U' and name = ?);";
    // Only user tables (xtype 'U') with the bound name are searched. Types are limited to those
    // with usertype 0.
    auto r = RawOn(b, sql, {t});
    if (!r.ok()) return r.error();
    return Columns(*r);
  }
  Result<std::vector<resp::Db>> GetDB(const std::string& b) const override {
    auto r = RawOn(b, "select name AS 'database' from sysdatabases;", {});
    if (!r.ok()) return r.error();
    return Dbs(*r);
  }
  Result<std::vector<resp::Table>> GetTables(const std::string& b, const std::string& d) const override {
    // This lists every user table in the quoted database.
    auto r = RawOn(b, "select name as table_name from " + MssqlQuote(d) + ".DBO.sysobjects where xtype = 'U';", {});
    if (!r.ok()) return r.error();
    return Tables(*r);
  }
};

// The server of the pgsql section, opened on the named database. The text
// is the section's own with the other database name, and it goes through
// the same translation as the main connection's, so whatever the set-up
// writes into pgsql.config (a TimeZone setting, say) opens here too.
Result<orm::DB> OpenPgsql(const std::string& dbName) {
  auto cfg = global::KVZ_CONFIG();
  orm::Options opts;
  // One connection suffices: each caller runs a single query and then closes the handle.
  opts.max_idle_conns = 1;
  opts.max_open_conns = 1;
  return orm::OpenDsn(orm::Kind::Postgres, cfg->Pgsql.LinkDsn(dbName), opts);
}

class PgsqlDb : public Database {
 public:
  // The business database is ignored. Columns always come from the pgsql section's server, opened
  // on database d.
  Result<std::vector<resp::Column>> GetColumn(const std::string&, const std::string& t, const std::string& d) const override {
    auto db = OpenPgsql(d);
    // The message names the database and table and keeps the connection error as its cause.
    if (!db.ok()) return Error("[pgsql] 连接 数据库(" + d + ")的表(" + t + ")失败!: " + db.error().text(), db.error());
    auto r = db->Raw(kPgsqlColumns, {d, t});
    // The handle is closed before the result is checked, so it is released on both the success and
    // the failure path.
    db->Close();
    if (!r.ok()) return r.error();
    return Columns(*r);
  }
  Result<std::vector<resp::Db>> GetDB(const std::string& b) const override {
    // Unlike the other two pgsql methods, this one queries the chosen connection. It leaves out
    // template databases.
    auto r = RawOn(b, "SELECT datname as database FROM pg_database WHERE datistemplate = false", {});
    if (!r.ok()) return r.error();
    return Dbs(*r);
  }
  Result<std::vector<resp::Table>> GetTables(const std::string&, const std::string& d) const override {
    auto db = OpenPgsql(d);
    if (!db.ok()) return Error("[pgsql] 连接 数据库(" + d + ")的表失败!: " + db.error().text(), db.error());
    // The catalog is bound to d and the schema to "public", so only public tables are listed.
    auto r = db->Raw("select table_name as table_name from information_schema.tables where table_catalog = ? and table_schema = ?",
                     {d, std::string("public")});
    db->Close();
    if (!r.ok()) return r.error();
    return Tables(*r);
  }
};

class OracleDb : public Database {
 public:
  Result<std::vector<resp::Column>> GetColumn(const std::string& b, const std::string& t, const std::string& d) const override {
    // The bind order {table, owner} follows the placeholders of kOracleColumns.
    auto r = RawOn(b, kOracleColumns, {t, d});
    if (!r.ok()) return r.error();
    return Columns(*r);
  }
  Result<std::vector<resp::Db>> GetDB(const std::string& b) const override {
    // Each user (schema owner) is reported as a database, in lower case.
    auto r = RawOn(b, "SELECT lower(username) AS \"database\" FROM all_users", {});
    if (!r.ok()) return r.error();
    return Dbs(*r);
  }
  Result<std::vector<resp::Table>> GetTables(const std::string& b, const std::string& d) const override {
    // The owner is compared in lower case, so d must be given in lower case.
    auto r = RawOn(b, "select lower(table_name) as \"table_name\" from all_tables where lower(owner) = ?", {d});
    if (!r.ok()) return r.error();
    return Tables(*r);
  }
};

class SqliteDb : public Database {
 public:
  // The database name is ignored; only the chosen connection's file is examined.
  Result<std::vector<resp::Column>> GetColumn(const std::string& b, const std::string& t, const std::string&) const override {
    orm::DB db = Chosen(b);
    if (!db) return Error("db no init");
    auto r = db.Raw("PRAGMA table_info(" + db.dialect().Quote(t) + ")", {});
    if (!r.ok()) return r.error();
    std::vector<resp::Column> out;
    for (const auto& row : *r) out.push_back({Cell(row, "type"), Cell(row, "name"), "", ""});
    return out;
  }
  Result<std::vector<resp::Db>> GetDB(const std::string& b) const override {
    auto r = RawOn(b, "PRAGMA database_list;", {});
    if (!r.ok()) return r.error();
    std::vector<resp::Db> out;
    for (const auto& row : *r) {
      std::string file = Cell(row, "file");
      // Entries without a file, such as an in-memory database, are skipped.
      if (file.empty()) continue;
      size_t slash = file.rfind('/');
      // Strips the path and then the last extension: "data/kvz.db" gives "kvz", and a name with no
      // dot is kept whole.
      std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
      size_t dot = base.rfind('.');
      out.push_back({dot == std::string::npos ? base : base.substr(0, dot)});
    }
    return out;
  }
  Result<std::vector<resp::Table>> GetTables(const std::string& b, const std::string&) const override {
    // Only entries of type 'table' are returned, so views and indexes are left out.
    auto r = RawOn(b, "SELECT name FROM sqlite_master WHERE type='table'", {});
    if (!r.ok()) return r.error();
    std::vector<resp::Table> out;
    for (const auto& row : *r) out.push_back({Cell(row, "name")});
    return out;
  }
};

}  // namespace

// Each accessor builds its stateless instance once, on the first call, and returns that same
// instance on every later call.
const Database& AutoCodeMysql() { static const MysqlDb d; return d; }
const Database& AutoCodeMssql() { static const MssqlDb d; return d; }
const Database& AutoCodePgsql() { static const PgsqlDb d; return d; }
const Database& AutoCodeOracle() { static const OracleDb d; return d; }
const Database& AutoCodeSqlite() { static const SqliteDb d; return d; }

}  // namespace kvz::system
