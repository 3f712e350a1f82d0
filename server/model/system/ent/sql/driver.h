#pragma once
// The SQL layer beneath the entity store: the driver interface every
// statement and transaction runs through, statement arguments and the scan
// holders that a result row is read into.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/ent/context.h"
#include "model/system/ent/value.h"
#include "utils/error.h"

namespace kvz::ent::sql {

// A statement argument. A secret argument (a password, a key) is bound like
// any other but never shown by the logging driver.
struct Arg {
  Value v;
  bool secret = false;
  // When set, the value is this one instead of v: a value that the caller
  // keeps alive until the statement has run (a mutation's pending value)
  // is bound without a copy.
  const Value* ref = nullptr;
  Arg() = default;
  Arg(Value value, bool is_secret = false) : v(std::move(value)), secret(is_secret) {}  // NOLINT
  static Arg Ref(const Value& value, bool is_secret) {
    Arg a;
    a.secret = is_secret;
    a.ref = &value;
    return a;
  }
  const Value& value() const { return ref ? *ref : v; }
};

// What the logging driver shows of one value and of one statement at most:
// a larger one is cut, with a marker (see CutForLog).
inline constexpr size_t kMaxLoggedValue = 256;
inline constexpr size_t kMaxLoggedStatement = 4096;

// The text that the logging driver shows for a list of arguments: "[a 1 <nil>]".
std::string ArgsText(const std::vector<Arg>& args);

struct ExecResult {
  int64_t last_insert_id = 0;
  int64_t rows_affected = 0;
};

// What a column of a result row is read into.
enum class HolderKind : uint8_t { NullInt64, NullString, NullTime, NullBool, NullFloat64, RawBytes, Any };

struct Holder {
  HolderKind kind = HolderKind::Any;
  bool valid = false;  // false: the column was NULL
  int64_t i = 0;
  double f = 0;
  bool b = false;
  std::string s;  // NullString and RawBytes
  kvz::Time t;
  Value any;  // Any

  Holder() = default;
  explicit Holder(HolderKind k) : kind(k) {}
  // %T of the holder: "sql::NullInt64", ...
  std::string_view TypeName() const;
  // The plain value the holder carries, no value for NULL.
  Value Plain() const;
};

// One row of a result, valid during the row callback only.
class Row {
 public:
  virtual ~Row() = default;
  virtual int ColumnCount() const = 0;
  virtual std::string_view ColumnName(int i) const = 0;
  // Converts column i into the holder's kind; a text that is no number for
  // an integer holder, for example, is an error.
  virtual Status Scan(int i, Holder& h) const = 0;
};
using RowFunc = std::function<Status(const Row&)>;

struct TxOptions {
  enum class Isolation { Default, ReadUncommitted, ReadCommitted, WriteCommitted, RepeatableRead, Snapshot,
                         Serializable, Linearizable };
  Isolation isolation = Isolation::Default;
  bool read_only = false;
};

class TxHandle;

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Status Exec(const Context& ctx, std::string_view query, const std::vector<Arg>& args,
                      ExecResult* res) = 0;
  // Runs fn on every row; an error of fn stops the read and is returned.
  virtual Status Query(const Context& ctx, std::string_view query, const std::vector<Arg>& args,
                       const RowFunc& fn) = 0;
  virtual Result<std::shared_ptr<TxHandle>> Tx(const Context& ctx) = 0;
  virtual Result<std::shared_ptr<TxHandle>> BeginTx(const Context& ctx, const TxOptions& opts);
  virtual Status Close() = 0;
  virtual std::string Dialect() const = 0;
};

// An open transaction: a driver whose statements run inside it.
class TxHandle : public Driver {
 public:
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;
};

// The error kind of a driver error that names a failed constraint.
inline constexpr std::string_view kConstraintKind = "sql.constraint";
// The single-row update's report that no row matched.
inline constexpr std::string_view kNotFoundKind = "sql.NotFoundError";

// True for an error that already is a store constraint error, or whose text
// names a failed unique or foreign-key constraint.
bool IsConstraintError(const Error& e);
bool IsNotFound(const Error& e);

// Opens a database handle for the driver name and data source name. Only
// "sqlite3" is linked; the handle connects on first use.
Result<std::shared_ptr<Driver>> OpenDB(std::string_view driver_name, std::string_view dsn);

}  // namespace kvz::ent::sql
