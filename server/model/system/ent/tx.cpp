/*
 * Wraps a store driver in a transaction driver and ends that transaction through the commit and
 * rollback hooks. StartTx copies a configuration and swaps its driver for a txDriver, TxDriverOf
 * recognises such a configuration, and UnwrapTx puts the underlying driver back. RunCommit and
 * RunRollback build a chain of hooks whose innermost link calls the real transaction handle.
 */
#include "model/system/ent/tx.h"

namespace kvz::ent {

// The hooks are copied under the lock and run without it. Looping from the last hook to the first
// makes the first one registered the outermost: with h0 and h1 the chain is h0(h1(base)), so h0
// runs first. Base calls the wrapped handle's Commit, because txDriver's own Commit does nothing.
Status txDriver::RunCommit(const Context& ctx, kvz::ent::Tx& t) {
  std::vector<CommitHook> hooks;
  {
    std::lock_guard lk(mu);
    hooks = onCommit;
  }
  auto base = tx;
  CommitterPtr c = std::make_shared<CommitFunc>([base](const Context&, kvz::ent::Tx&) { return base->Commit(); });
  for (size_t i = hooks.size(); i-- > 0;) c = hooks[i](std::move(c));
  return c->Commit(ctx, t);
}

Status txDriver::RunRollback(const Context& ctx, kvz::ent::Tx& t) {
  std::vector<RollbackHook> hooks;
  {
    std::lock_guard lk(mu);
    hooks = onRollback;
  }
  auto base = tx;
  RollbackerPtr r = std::make_shared<RollbackFunc>([base](const Context&, kvz::ent::Tx&) { return base->Rollback(); });
  for (size_t i = hooks.size(); i-- > 0;) r = hooks[i](std::move(r));
  return r->Rollback(ctx, t);
}

std::shared_ptr<txDriver> TxDriverOf(const Config& c) { return std::dynamic_pointer_cast<txDriver>(c.driver); }

Result<Config> StartTx(const Config& c, const Context& ctx, const sql::TxOptions* opts) {
  // Nesting is refused before the driver is checked, so a transaction configuration never starts a
  // second transaction.
  if (TxDriverOf(c)) return Error(Prefixed("cannot start a transaction within a transaction"));
  if (!c.driver) return Error(Prefixed("starting a transaction: no driver"));
  auto tx = opts ? c.driver->BeginTx(ctx, *opts) : c.driver->Tx(ctx);
  // The driver's error is kept as the cause.
  if (!tx.ok()) return Error(Prefixed("starting a transaction: " + tx.error().text()), tx.error());
  Config out = c;
  out.driver = std::make_shared<txDriver>(c.driver, std::move(*tx));
  return out;
}

Config UnwrapTx(const Config& c, std::string_view entity) {
  auto td = TxDriverOf(c);
  // A configuration that is not a transaction throws std::logic_error rather than returning an
  // error.
  if (!td) throw std::logic_error(Prefixed(std::string(entity) + " is not a transactional entity"));
  Config out = c;
  out.driver = td->drv;
  return out;
}

Error NotInTransactionError() { return Error(Prefixed("mutation is not running in a transaction")); }

}  // namespace kvz::ent
