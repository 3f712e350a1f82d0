#pragma once
// The static description of the store's tables and the migration schema.
// The store never creates its tables at run time; Create serves tests and
// tools that need an empty database of the right shape.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/system/ent/context.h"
#include "model/system/ent/sql/driver.h"

namespace kvz::ent::migrate {

enum class ColumnType { Int64, Int, Uint, Int8, String, Time, Bool, JSON };

struct Column {
  std::string name;
  ColumnType type = ColumnType::String;
  bool nullable = false;
  bool unique = false;
  bool increment = false;
  std::optional<std::variant<std::string, int64_t>> default_value;
};

struct Index {
  std::string name;
  bool unique = false;
  std::vector<Column*> columns;  // the table's own column descriptions
};

struct ForeignKey {
  std::string symbol;
};

struct Table {
  std::string name;
  std::vector<Column>* columns = nullptr;
  std::vector<Column*> primary_key;
  std::vector<Index> indexes;
  std::vector<ForeignKey> foreign_keys;
};

struct Options {};

class Schema {
 public:
  Schema() = default;
  Schema(std::shared_ptr<sql::Driver> drv, const std::vector<Table*>* tables) : drv(std::move(drv)), tables_(tables) {}

  // Creates the missing tables and indexes of the store.
  Status Create(const Context& ctx, const Options& opts = {}) const;
  // The statements Create would run, one per line, instead of running them.
  Status WriteTo(const Context& ctx, std::string* out, const Options& opts = {}) const;

  std::shared_ptr<sql::Driver> drv;

 private:
  const std::vector<Table*>* tables_ = nullptr;
};

// The statements that create the tables (SQLite dialect), in order.
std::vector<std::string> CreateStatements(const std::vector<Table*>& tables);
Status Create(const Context& ctx, const Schema& s, const std::vector<Table*>& tables, const Options& opts = {});

}  // namespace kvz::ent::migrate
