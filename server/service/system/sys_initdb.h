#pragma once
// The initialiser registry of the database set-up: initialisers filed at
// process start with an order number, run by the set-up in ascending order
// (equal numbers in registration order).
#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace kvz::service::system {

// The set-up context: an immutable chain of key-value pairs.
class InitContext {
 public:
  InitContext() = default;
  // A new context holding key; this one is unchanged.
  InitContext WithValue(std::string key, std::any value) const;
  // The newest value under key, or null.
  const std::any* Value(const std::string& key) const;
  template <class T> const T* Get(const std::string& key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

 private:
  struct Node {
    std::string key;
    std::any value;
    std::shared_ptr<const Node> parent;
  };
  std::shared_ptr<const Node> head_;
};

// The initialiser contract, in slot order.
class SubInitializer {
 public:
  virtual ~SubInitializer() = default;
  virtual bool DataInserted(const InitContext& ctx) = 0;
  virtual Result<InitContext> InitializeData(const InitContext& ctx) = 0;
  virtual std::string InitializerName() const = 0;
  virtual Result<InitContext> MigrateTable(const InitContext& ctx) = 0;
  virtual bool TableCreated(const InitContext& ctx) = 0;
};

// What an initialiser may offer beyond the contract, so that a set-up that
// stopped part-way can be finished by the next one:
// - CheckInputs: the inputs its data needs (settings, not rows), checked
//   for every initialiser before the set-up writes anything, so that a bad
//   input stops it before the database is even created;
// - ExistingData: when its data is found in place and the data pass skips
//   it, the rows it would have added to the context, read back, so that
//   the initialisers depending on them still find them.
class ResumableInitializer {
 public:
  virtual ~ResumableInitializer() = default;
  virtual Status CheckInputs() const { return Ok(); }
  virtual Result<InitContext> ExistingData(const InitContext& ctx) { return ctx; }
};

// "missing db in context"
extern const Error ErrMissingDBContext;
// "missing dependent value in context"
extern const Error ErrMissingDependentContext;
// "db type mismatch"
extern const Error ErrDBTypeMismatch;

struct orderedInitializer {
  int order = 0;
  std::shared_ptr<SubInitializer> init;
};
using initSlice = std::vector<orderedInitializer>;

class InitRegistry {
 public:
  // Files an initialiser; a name already filed is refused with
  // "Name conflict on <name>".
  Status Register(int order, std::shared_ptr<SubInitializer> init);
  // Ascending by order number, equal numbers keeping registration order.
  void Sort();
  void Clear();
  bool Empty() const { return initializers_.empty(); }
  initSlice& initializers() { return initializers_; }

 private:
  initSlice initializers_;
  std::vector<std::string> names_;
};

// The process-wide registry.
InitRegistry& Registry();

// Files into the process-wide registry; a name conflict ends the process
// with "Name conflict on <name>" (registration happens only at start).
void RegisterInit(int order, std::shared_ptr<SubInitializer> init);

// The table pass: MigrateTable for each initialiser whose TableCreated is
// false, each receiving the context the previous one returned; the first
// error stops it.
Status createTables(const InitContext& ctx, initSlice& inits);
// The data pass, likewise with DataInserted and InitializeData; one whose
// data is in place contributes its ExistingData instead. With a
// database type text ("mysql", "pgsql", "sqlite") each step prints its
// progress line, and the pass its closing line, in green on a terminal.
Status initData(const InitContext& ctx, initSlice& inits, std::string_view db_type = {});

// CheckInputs of every initialiser that offers it, in order; the first
// refusal is the result.
Status checkInputs(const initSlice& inits);

// Prints text on standard output in the "info" colour (green) when standard
// output is a terminal that takes colour, else plain.
void PrintInfo(std::string_view text);

}  // namespace kvz::service::system
