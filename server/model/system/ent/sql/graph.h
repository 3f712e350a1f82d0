#pragma once
// Row operations of the SQL layer: the builders of every entity describe
// what they want (a create, query, update or delete specification) and these
// functions render and run it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/ent/sql/builder.h"
#include "model/system/ent/sql/driver.h"

namespace kvz::ent::sql {

struct FieldSpec {
  std::string_view column;
  Kind kind = Kind::Null;
  Value value;
  bool secret = false;
  // When set, the value is this one instead of value: one that outlives the
  // statement (see Arg::ref).
  const Value* ref = nullptr;
  const Value& get() const { return ref ? *ref : value; }
};

struct IDSpec {
  std::string_view column = "id";
  Kind kind = Kind::Int64;
  Value value;  // no value: the database assigns it
};

struct CreateSpec {
  std::string_view table;
  IDSpec id;
  std::vector<FieldSpec> fields;
  // Optional: what identifies the column set without comparing names, for
  // the statement cache: an object that outlives the process's statements
  // (the entity's description) and a mask of the fields present, bit 0
  // left for the id.
  const void* shape = nullptr;
  uint64_t shape_mask = 0;
};

// Inserts one row; when no id was given, the assigned id is written back
// into spec.id.value. The field values are moved into the statement.
Status CreateNode(const Context& ctx, Driver& drv, CreateSpec& spec);
// Inserts every row in one statement and writes each assigned id back.
Status BatchCreate(const Context& ctx, Driver& drv, const std::vector<CreateSpec*>& specs);

using SelectorFunc = std::function<void(Selector&)>;
using ScanValuesFunc = std::function<std::vector<Holder>(const std::vector<std::string>& columns)>;
using AssignFunc = std::function<Status(const std::vector<std::string>& columns, std::vector<Holder>& values)>;

struct DeleteSpec {
  std::string_view table;
  IDSpec id;
  SelectorFunc predicate;
};

Result<int64_t> DeleteNodes(const Context& ctx, Driver& drv, const DeleteSpec& spec);

struct QuerySpec {
  std::string_view table;
  std::vector<std::string> columns;
  // When set and columns is empty, the columns are these (not owned: the
  // entity's description), which spares a copy per query.
  const std::vector<std::string>* all_columns = nullptr;
  const std::vector<std::string>& Columns() const {
    return columns.empty() && all_columns ? *all_columns : columns;
  }
  IDSpec id;
  std::optional<Selector> from;
  bool unique = false;
  int limit = 0;   // 0: none
  int offset = 0;  // 0: none
  SelectorFunc predicate;
  SelectorFunc order;
  ScanValuesFunc scan_values;
  AssignFunc assign;
};

// The largest signed 32-bit integer: the limit sent with an offset alone.
inline constexpr int64_t kMaxLimit = 2147483647;

Status QueryNodes(const Context& ctx, Driver& drv, const QuerySpec& spec);
// The statement QueryNodes runs for the spec, and its arguments.
std::pair<std::string, std::vector<Arg>> QueryText(const QuerySpec& spec);
Result<int64_t> CountNodes(const Context& ctx, Driver& drv, const QuerySpec& spec);

// A SET term that an update modifier adds: column = expression.
struct UpdateSet {
  std::string column;
  P expr;
};
using UpdateModifier = std::function<void(std::vector<UpdateSet>&)>;

// Appends the texts to the JSON array held in the column (NULL or empty
// counts as an empty array).
UpdateModifier JSONAppend(std::string_view column, std::vector<std::string> values);

struct UpdateSpec {
  std::string_view table;
  std::vector<std::string> columns;
  IDSpec id;
  SelectorFunc predicate;
  std::vector<FieldSpec> set;
  std::vector<FieldSpec> add;
  std::vector<FieldSpec> clear;  // value unused
  std::vector<UpdateModifier> modifiers;
  ScanValuesFunc scan_values;
  AssignFunc assign;
};

Result<int64_t> UpdateNodes(const Context& ctx, Driver& drv, const UpdateSpec& spec);
// Updates the row with spec.id.value that satisfies the predicate and reads
// it back; no such row is reported with kNotFoundKind.
Status UpdateNode(const Context& ctx, Driver& drv, const UpdateSpec& spec);

// Reads every row of a statement's result through scan_values and assign.
Status ScanRows(const Context& ctx, Driver& drv, const std::string& query, const std::vector<Arg>& args,
                const ScanValuesFunc& scan_values, const AssignFunc& assign);

}  // namespace kvz::ent::sql
