/*
 * Holds the rows the code generator reads back while it discovers databases, tables and columns,
 * plus one row of its history list. Each registration ties a field to a reply key and, through
 * column(), to a result column, e.g. Column.DataTypeLong to data_type_long. A row is therefore
 * filled only from a result column of exactly that name.
 */
#pragma once
// Reply rows of the code generator: database discovery and the history list.
#include <cstdint>
#include <string>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::model::system::response {

struct Db {
  std::string Database;
};

struct Table {
  std::string TableName;
};

struct Column {
  std::string DataType;
  std::string ColumnName;
  std::string DataTypeLong;
  std::string ColumnComment;
};

// One row of the generation history list (the long texts left out).
struct AutoCodeHistory {
  // ID alone carries the primaryKey mark among these rows.
  uint64_t ID = 0;
  Time CreatedAt;
  Time UpdatedAt;
  std::string BusinessDB;
  std::string TableName;
  std::string StructName;
  std::string StructCNName;
  int64_t Flag = 0;
};

}  // namespace kvz::model::system::response

// KVZ_R only shortens the registrations below. It is undefined right after them so it cannot
// collide with a name in a file that includes this header.
#define KVZ_R kvz::model::system::response
KVZ_RECORD(KVZ_R::Db, KVZ_FIELD(KVZ_R::Db, Database).key("database").column("database"));
KVZ_RECORD(KVZ_R::Table, KVZ_FIELD(KVZ_R::Table, TableName).key("tableName").column("table_name"));
KVZ_RECORD(KVZ_R::Column,
  KVZ_FIELD(KVZ_R::Column, DataType).key("dataType").column("data_type"),
  KVZ_FIELD(KVZ_R::Column, ColumnName).key("columnName").column("column_name"),
  KVZ_FIELD(KVZ_R::Column, DataTypeLong).key("dataTypeLong").column("data_type_long"),
  KVZ_FIELD(KVZ_R::Column, ColumnComment).key("columnComment").column("column_comment"));
// Unlike the camel-case rest, the keys ID, CreatedAt and UpdatedAt keep their capitals. Renaming
// any key changes what the reply carries.
KVZ_RECORD(KVZ_R::AutoCodeHistory,
  KVZ_FIELD(KVZ_R::AutoCodeHistory, ID).key("ID").column("id").sql("primaryKey"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, CreatedAt).key("CreatedAt").column("created_at"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, UpdatedAt).key("UpdatedAt").column("updated_at"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, BusinessDB).key("businessDB").column("business_db"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, TableName).key("tableName").column("table_name"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, StructName).key("structName").column("struct_name"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, StructCNName).key("structCNName").column("struct_cn_name"),
  KVZ_FIELD(KVZ_R::AutoCodeHistory, Flag).key("flag").column("flag"));
#undef KVZ_R
