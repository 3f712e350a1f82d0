#pragma once
// The store configuration shared by the client, its transactions and every
// per-entity client, builder, mutation and record (copied by value; the
// hook and interceptor tables are shared by pointer).
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/ent/hook.h"
#include "model/system/ent/sql/debug.h"
#include "model/system/ent/sql/driver.h"

namespace kvz::ent {

// One list per entity, in the fixed entity order. Appends and reads take
// the table's lock, so registering while builders are made is safe.
template <class T>
class Table {
 public:
  explicit Table(size_t n) : lists_(n) {}
  void Append(size_t entity, std::span<const T> items) {
    std::lock_guard lk(mu_);
    for (const auto& i : items) lists_.at(entity).push_back(i);
  }
  std::vector<T> Get(size_t entity) const {
    std::lock_guard lk(mu_);
    return lists_.at(entity);
  }
  size_t size() const { return lists_.size(); }

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<T>> lists_;
};

using HookTable = Table<Hook>;
using InterTable = Table<InterceptorPtr>;

struct Config {
  std::shared_ptr<sql::Driver> driver;
  bool debug = false;
  sql::LogFunc log;
  std::shared_ptr<HookTable> hooks;
  std::shared_ptr<InterTable> inters;
};

// An option edits a configuration.
using Option = std::function<void(Config&)>;

// The driver option: sets the driver through which every statement runs.
Option Driver(std::shared_ptr<sql::Driver> drv);

// The standard logger's print-line: one line on standard error, prefixed by
// the local date and time.
void StdLog(const std::string& line);

// The configuration NewClient builds: default log, new empty tables for the
// given number of entities, the options in order, then the logging driver
// around the driver when debug was set.
Config NewConfig(size_t entities, const std::vector<Option>& opts);

// The database handle Open uses: "mysql", "postgres" and "sqlite3" are the
// accepted names; anything else fails with "unsupported driver: %q".
Result<std::shared_ptr<sql::Driver>> OpenDriver(std::string_view driver_name, std::string_view dsn);

// %q: the text in double quotes with escapes.
std::string Quote(std::string_view s);

}  // namespace kvz::ent
