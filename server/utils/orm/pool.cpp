/*
 * Opens database connections through SOCI and lends them out from a bounded pool. OpenConn picks
 * the backend factory by kind and, for SQLite, sets a busy timeout and registers the instant
 * function. Acquire hands out an idle connection or opens a new one. The shared pointer it returns
 * routes the connection back to Release when its last copy drops. open_, idle_, closed_ and the
 * limits are shared state guarded by mu_, and cv_ wakes callers blocked at the open maximum.
 */
#include "utils/orm/pool.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/mysql/soci-mysql.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/odbc/soci-odbc.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "utils/time.h"

namespace kvz::orm {

namespace {

// kvz_instant(x) on a SQLite connection (see kvz::InstantText): time
// columns compared as instants whatever offset each row was written in.
void InstantFunction(sqlite_api::sqlite3_context* ctx, int, sqlite_api::sqlite3_value** argv) {
  using namespace sqlite_api;
  // Integers are read as Unix time and text is passed to InstantText; NULL, real and blob
  // arguments yield SQL NULL.
  sqlite3_value* v = argv[0];
  std::optional<std::string> out;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: out = InstantText(Time::FromUnix(sqlite3_value_int64(v))); break;
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_value_text(v);
      if (p) out = InstantText(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v))));
      break;
    }
    default: break;
  }
  if (!out) {
    sqlite3_result_null(ctx);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, since out is freed when this returns.
  sqlite3_result_text64(ctx, out->data(), out->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void RegisterInstantFunction(soci::session& s) {
  using namespace sqlite_api;
  // The cast presumes a SQLite session, and OpenConn calls this only for Kind::Sqlite.
  auto* be = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
  int rc = sqlite3_create_function_v2(be->conn_, std::string(kInstantFunction).c_str(), 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, InstantFunction,
                                      nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errstr(rc));
}

}  // namespace

Conn::Conn(Kind k, std::unique_ptr<soci::session> s) : kind_(k), sess_(std::move(s)) {}
Conn::~Conn() = default;

Result<std::unique_ptr<Conn>> OpenConn(Kind kind, const std::string& text) {
  try {
    const soci::backend_factory* f = nullptr;
    switch (kind) {
      case Kind::Sqlite: f = soci::factory_sqlite3(); break;
      case Kind::Mysql: f = soci::factory_mysql(); break;
      case Kind::Postgres: f = soci::factory_postgresql(); break;
      case Kind::Mssql: f = soci::factory_odbc(); break;
    }
    auto s = std::make_unique<soci::session>(*f, text);
    if (kind == Kind::Sqlite) {
      // Several connections share the file; wait for a writer instead of failing.
      *s << "PRAGMA busy_timeout = 5000";
      RegisterInstantFunction(*s);
    }
    return std::make_unique<Conn>(kind, std::move(s));
  } catch (const std::exception& e) {
    // Every failure, the function registration included, comes back as an Error tagged "connect"
    // instead of an exception.
    return Error(e.what(), "connect");
  }
}

Result<std::shared_ptr<Conn>> Pool::Acquire() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    if (closed_) return Error("sql: database is closed");
    if (!idle_.empty()) {
      // The newest idle connection is reused first.
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      auto self = shared_from_this();
      // The deleter holds the pool alive until every lent connection has come back.
      return std::shared_ptr<Conn>(c.release(), [self](Conn* p) { self->Release(p); });
    }
    // A max_open_ of zero or less means no limit.
    if (max_open_ <= 0 || open_ < max_open_) break;
    cv_.wait(lk);
  }
  // The slot is counted before unlocking, so other callers see it while the connection opens
  // outside the lock.
  ++open_;
  lk.unlock();
  auto c = OpenConn(kind_, text_);
  if (!c.ok()) {
    // A failed open gives its slot back and wakes one waiter to try again.
    lk.lock();
    --open_;
    cv_.notify_one();
    return c.error();
  }
  auto self = shared_from_this();
  return std::shared_ptr<Conn>(c->release(), [self](Conn* p) { self->Release(p); });
}

void Pool::Release(Conn* c) {
  std::unique_ptr<Conn> owned(c);
  std::unique_lock<std::mutex> lk(mu_);
  // A connection returns to idle only if the pool is open, it isn't marked broken, idle has room
  // and it still reports connected; a throw from that check counts as not connected.
  bool keep = !closed_ && !owned->broken && static_cast<int>(idle_.size()) < max_idle_;
  if (keep) {
    try {
      keep = owned->session().is_connected();
    } catch (...) {
      keep = false;
    }
  }
  if (keep) {
    idle_.push_back(std::move(owned));
  } else {
    --open_;
    // The dropped connection is closed without holding the lock.
    lk.unlock();
    owned.reset();
    lk.lock();
  }
  // Either an idle connection or a free slot is now there for one waiter.
  cv_.notify_one();
}

void Pool::SetMaxOpen(int n) {
  std::lock_guard<std::mutex> lk(mu_);
  max_open_ = n;
  // All waiters recheck against the new limit.
  cv_.notify_all();
}

void Pool::SetMaxIdle(int n) {
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard<std::mutex> lk(mu_);
    max_idle_ = n;
    // A negative limit empties the idle list; the dropped connections close when drop leaves
    // scope, after the lock is released.
    int keep = n > 0 ? n : 0;
    while (static_cast<int>(idle_.size()) > keep) {
      drop.push_back(std::move(idle_.back()));
      idle_.pop_back();
      --open_;
    }
  }
}

void Pool::Close() {
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Only idle connections close here; lent ones close in Release because closed_ keeps them out
    // of idle, and woken waiters return the closed error.
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    drop.swap(idle_);
    cv_.notify_all();
  }
}

}  // namespace kvz::orm
