#pragma once
// What every entity record shares: its configuration, id, the extra values a
// read selected, and the generic row reading, text and JSON forms that walk
// the entity's description.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/system/ent/config.h"
#include "model/system/ent/meta.h"
#include "model/system/ent/sql/driver.h"

namespace kvz::ent {

class RecordBase {
 public:
  virtual ~RecordBase() = default;

  Config config;
  // Values of selected columns that are not fields, made on first use.
  std::optional<std::map<std::string, sql::Holder>> selectValues;

  virtual const EntityMeta& Meta() const = 0;
  virtual int64_t GetID() const = 0;
  virtual void SetID(int64_t id) = 0;
  // The member of field i: no value for an absent optional member.
  virtual std::optional<Value> FieldValue(size_t i) const = 0;
  // Makes the member of field i hold v (present for an optional member).
  virtual void SetFieldValue(size_t i, const Value& v) = 0;

  // The value of a selected column that is not a field.
  Result<Value> SelectedValue(std::string_view name) const;
  // "SysApis(id=5, , , , path=/api/x, , , )".
  std::string String() const;
  // The JSON text of the record.
  std::string MarshalJSON() const;
};

// Holders for the selected columns, by the kind of each column.
std::vector<sql::Holder> ScanValues(const EntityMeta& meta, const std::vector<std::string>& columns);
// Copies the filled holders into the record.
Status AssignValues(RecordBase& r, const std::vector<std::string>& columns, std::vector<sql::Holder>& values);
// Reads a row of every column of the entity, in the order of its columns
// (the id, then the fields), into the record.
Status AssignRow(RecordBase& r, const sql::Row& row);

// A time in the C library's asctime layout without line end: "Tue Mar  5 09:07:02 2024".
std::string AscTime(const kvz::Time& t);

}  // namespace kvz::ent
