#pragma once
// What differs between the database kinds: identifier quoting, paging,
// insert-or-ignore, returning the new key, column types and catalogue
// questions for the migration.
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"
#include "utils/orm/schema.h"
#include "utils/time.h"

namespace kvz::orm {

enum class Kind { Sqlite, Mysql, Postgres, Mssql };

class Dialect {
 public:
  explicit Dialect(Kind k = Kind::Sqlite, int default_string_size = 0)
      : kind_(k), default_string_size_(default_string_size) {}

  Kind kind() const { return kind_; }
  std::string_view Name() const;
  int DefaultStringSize() const { return default_string_size_; }

  std::string Quote(std::string_view ident) const;
  // The mark of the n-th bound value (from 0). SQLite gets plain "?": it
  // looks every named parameter up among those seen before, which makes a
  // statement with a long value list cost the square of its length.
  std::string Mark(size_t n) const;
  // The most values one statement may bind (SQLite's own limit is read from
  // the connection where it is known).
  size_t MaxBoundValues() const;
  // A text literal for DDL (defaults, comments): quotes doubled.
  std::string Literal(std::string_view text) const;

  // The paging tail of a SELECT; limit < 0 or offset <= 0 mean none.
  // SQL Server pages only an ordered query, so has_order says whether the
  // statement already orders.
  std::string Paging(int64_t limit, int64_t offset, bool has_order) const;

  // "INSERT INTO", or the insert that skips rows hitting a unique key.
  std::string InsertVerb(bool ignore) const;
  // Text after the VALUES list (PostgreSQL's ON CONFLICT / RETURNING).
  std::string InsertTail(bool ignore, const std::string& returning_column) const;
  // SQL Server's OUTPUT clause, placed before VALUES.
  std::string InsertOutput(const std::string& returning_column) const;
  // Whether the new key is read from the insert's own result.
  bool ReturnsIdFromInsert() const { return kind_ == Kind::Postgres || kind_ == Kind::Mssql; }

  std::string ColumnType(const ColumnDef& c) const;
  // The column's definition in CREATE TABLE / ADD COLUMN.
  std::string ColumnDDL(const ColumnDef& c, bool inline_primary) const;
  // Whether an auto-increment key is declared in its own column definition.
  bool InlineAutoIncrementKey() const { return kind_ == Kind::Sqlite; }
  // Statements that follow CREATE TABLE / ADD COLUMN (PostgreSQL comments).
  std::vector<std::string> ColumnComments(const std::string& table, const ColumnDef& c) const;
  std::string AddColumn(const std::string& table, const ColumnDef& c) const;
  std::string CreateIndex(const std::string& table, const std::string& name, const std::vector<std::string>& cols,
                          bool unique) const;

  // Catalogue questions; :p0 is the table, :p1 the index name.
  std::string HasTableSql() const;
  std::string ColumnsSql() const;
  std::string HasIndexSql() const;

  // Time values as this kind stores them, and back.
  std::string TimeText(const Time& t) const;
  Result<Time> ParseTime(std::string_view text) const;

 private:
  Kind kind_;
  int default_string_size_;
};

}  // namespace kvz::orm
