#pragma once
// Store transactions: the transaction driver shared by every Tx built over
// it, and the commit and rollback hooks.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "model/system/ent/config.h"
#include "model/system/ent/sql/driver.h"

namespace kvz::ent {

class Tx;  // made by the generated entities: the 22 per-entity clients in a transaction

class Committer {
 public:
  virtual ~Committer() = default;
  virtual Status Commit(const Context& ctx, Tx& tx) = 0;
};
class CommitFunc : public Committer {
 public:
  explicit CommitFunc(std::function<Status(const Context&, Tx&)> f) : f_(std::move(f)) {}
  Status Commit(const Context& ctx, Tx& tx) override { return f_(ctx, tx); }

 private:
  std::function<Status(const Context&, Tx&)> f_;
};
using CommitterPtr = std::shared_ptr<Committer>;
using CommitHook = std::function<CommitterPtr(CommitterPtr)>;

class Rollbacker {
 public:
  virtual ~Rollbacker() = default;
  virtual Status Rollback(const Context& ctx, Tx& tx) = 0;
};
class RollbackFunc : public Rollbacker {
 public:
  explicit RollbackFunc(std::function<Status(const Context&, Tx&)> f) : f_(std::move(f)) {}
  Status Rollback(const Context& ctx, Tx& tx) override { return f_(ctx, tx); }

 private:
  std::function<Status(const Context&, Tx&)> f_;
};
using RollbackerPtr = std::shared_ptr<Rollbacker>;
using RollbackHook = std::function<RollbackerPtr(RollbackerPtr)>;

// The driver of a transaction's configuration. A nested request for a
// transaction gets the driver itself, whose Commit, Rollback and Close do
// nothing: only Tx.Commit and Tx.Rollback end the real transaction. When
// the last holder lets go of an open transaction, it is rolled back.
class txDriver : public sql::TxHandle, public std::enable_shared_from_this<txDriver> {
 public:
  txDriver(std::shared_ptr<sql::Driver> d, std::shared_ptr<sql::TxHandle> t) : drv(std::move(d)), tx(std::move(t)) {}

  Status Exec(const Context& ctx, std::string_view q, const std::vector<sql::Arg>& args,
              sql::ExecResult* res) override {
    return tx->Exec(ctx, q, args, res);
  }
  Status Query(const Context& ctx, std::string_view q, const std::vector<sql::Arg>& args,
               const sql::RowFunc& fn) override {
    return tx->Query(ctx, q, args, fn);
  }
  Result<std::shared_ptr<sql::TxHandle>> Tx(const Context&) override { return std::shared_ptr<sql::TxHandle>(shared_from_this()); }
  Status Commit() override { return Ok(); }
  Status Rollback() override { return Ok(); }
  Status Close() override { return Ok(); }
  std::string Dialect() const override { return drv->Dialect(); }

  void OnCommit(CommitHook h) {
    std::lock_guard lk(mu);
    onCommit.push_back(std::move(h));
  }
  void OnRollback(RollbackHook h) {
    std::lock_guard lk(mu);
    onRollback.push_back(std::move(h));
  }
  // Runs the commit (rollback) through a copy of the hooks registered so far.
  Status RunCommit(const Context& ctx, kvz::ent::Tx& t);
  Status RunRollback(const Context& ctx, kvz::ent::Tx& t);

  std::shared_ptr<sql::Driver> drv;
  std::shared_ptr<sql::TxHandle> tx;
  std::mutex mu;
  std::vector<CommitHook> onCommit;
  std::vector<RollbackHook> onRollback;
};

// Whether the configuration runs inside a transaction.
std::shared_ptr<txDriver> TxDriverOf(const Config& c);

// Starts a transaction over the configuration's driver (with options when
// given) and gives the configuration for it.
Result<Config> StartTx(const Config& c, const Context& ctx, const sql::TxOptions* opts);

// The configuration with the transaction's underlying driver in place of the
// transaction driver (a record's Unwrap).
Config UnwrapTx(const Config& c, std::string_view entity);

Error NotInTransactionError();

}  // namespace kvz::ent
