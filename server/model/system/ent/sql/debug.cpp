/*
 * Wraps a driver so that each statement, transaction start, commit and rollback is written as one
 * log line before it is passed on. Transactions opened through the wrapper are wrapped in turn and
 * tagged with a fresh UUID. This lets the lines of one transaction be told apart from those of
 * others, as in "Tx(<uuid>).Exec: query=... args=...".
 */
#include "model/system/ent/sql/debug.h"

#include <random>

#include "utils/quote.h"

namespace kvz::ent::sql {

std::string NewUUID() {
  // Each thread seeds its own generator from two random_device draws, the second shifted into the
  // high 32 bits, so no lock is needed.
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ (uint64_t(std::random_device{}()) << 32)};
  uint64_t a = rng(), b = rng();
  // Sets the first digit of the third group, the version digit, to 4. The next line sets the two
  // top bits of b to 10, the RFC 4122 variant, so the fourth group starts with 8, 9, a or b.
  a = (a & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  b = (b & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  char buf[37];
  snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", unsigned(a >> 32), unsigned((a >> 16) & 0xffff),
           unsigned(a & 0xffff), unsigned(b >> 48), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

namespace {

std::string Line(std::string_view head, std::string_view q, const std::vector<Arg>& args) {
  std::string s(head);
  s += ": query=";
  // Both the statement and the argument text are cut to kMaxLoggedStatement for the log.
  s += utils::CutForLog(q, kMaxLoggedStatement);
  s += " args=";
  s += utils::CutForLog(ArgsText(args), kMaxLoggedStatement);
  return s;
}

class DebugTx : public TxHandle {
 public:
  DebugTx(std::shared_ptr<TxHandle> tx, std::string id, LogFunc log)
      : tx_(std::move(tx)), id_(std::move(id)), log_(std::move(log)) {}
  Status Exec(const Context& ctx, std::string_view q, const std::vector<Arg>& args, ExecResult* res) override {
    log_(Line("Tx(" + id_ + ").Exec", q, args));
    return tx_->Exec(ctx, q, args, res);
  }
  Status Query(const Context& ctx, std::string_view q, const std::vector<Arg>& args, const RowFunc& fn) override {
    log_(Line("Tx(" + id_ + ").Query", q, args));
    return tx_->Query(ctx, q, args, fn);
  }
  // The nested transaction is returned by the wrapped one without a DebugTx around it, so
  // statements run through it are not logged here.
  Result<std::shared_ptr<TxHandle>> Tx(const Context& ctx) override { return tx_->Tx(ctx); }
  Status Close() override { return tx_->Close(); }
  std::string Dialect() const override { return tx_->Dialect(); }
  Status Commit() override {
    log_("Tx(" + id_ + "): committed");
    return tx_->Commit();
  }
  Status Rollback() override {
    log_("Tx(" + id_ + "): rollbacked");
    return tx_->Rollback();
  }

 private:
  std::shared_ptr<TxHandle> tx_;
  std::string id_;
  LogFunc log_;
};

class Debug : public Driver {
 public:
  Debug(std::shared_ptr<Driver> drv, LogFunc log) : drv_(std::move(drv)), log_(std::move(log)) {}
  Status Exec(const Context& ctx, std::string_view q, const std::vector<Arg>& args, ExecResult* res) override {
    log_(Line("driver.Exec", q, args));
    return drv_->Exec(ctx, q, args, res);
  }
  Status Query(const Context& ctx, std::string_view q, const std::vector<Arg>& args, const RowFunc& fn) override {
    log_(Line("driver.Query", q, args));
    return drv_->Query(ctx, q, args, fn);
  }
  Result<std::shared_ptr<TxHandle>> Tx(const Context& ctx) override {
    auto tx = drv_->Tx(ctx);
    // A failed start is returned as it is, and no line is logged for it.
    if (!tx.ok()) return tx.error();
    std::string id = NewUUID();
    log_("driver.Tx(" + id + "): started");
    // The id is logged once when the transaction starts, and every later line of this transaction
    // repeats it.
    return std::shared_ptr<TxHandle>(std::make_shared<DebugTx>(std::move(*tx), id, log_));
  }
  Result<std::shared_ptr<TxHandle>> BeginTx(const Context& ctx, const TxOptions& o) override {
    auto tx = drv_->BeginTx(ctx, o);
    if (!tx.ok()) return tx.error();
    std::string id = NewUUID();
    log_("driver.BeginTx(" + id + "): started");
    return std::shared_ptr<TxHandle>(std::make_shared<DebugTx>(std::move(*tx), id, log_));
  }
  Status Close() override { return drv_->Close(); }
  std::string Dialect() const override { return drv_->Dialect(); }

 private:
  std::shared_ptr<Driver> drv_;
  LogFunc log_;
};

}  // namespace

std::shared_ptr<Driver> DebugDriver(std::shared_ptr<Driver> drv, LogFunc log) {
  return std::make_shared<Debug>(std::move(drv), std::move(log));
}

}  // namespace kvz::ent::sql
