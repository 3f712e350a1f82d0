#include "utils/orm/pool.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/mysql/soci-mysql.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/odbc/soci-odbc.h>

namespace kvz::orm {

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
    }
    return std::make_unique<Conn>(kind, std::move(s));
  } catch (const std::exception& e) {
    return Error(e.what(), "connect");
  }
}

Result<std::shared_ptr<Conn>> Pool::Acquire() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    if (closed_) return Error("sql: database is closed");
    if (!idle_.empty()) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      auto self = shared_from_this();
      return std::shared_ptr<Conn>(c.release(), [self](Conn* p) { self->Release(p); });
    }
    if (max_open_ <= 0 || open_ < max_open_) break;
    cv_.wait(lk);
  }
  ++open_;
  lk.unlock();
  auto c = OpenConn(kind_, text_);
  if (!c.ok()) {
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
    lk.unlock();
    owned.reset();
    lk.lock();
  }
  cv_.notify_one();
}

void Pool::SetMaxOpen(int n) {
  std::lock_guard<std::mutex> lk(mu_);
  max_open_ = n;
  cv_.notify_all();
}

void Pool::SetMaxIdle(int n) {
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard<std::mutex> lk(mu_);
    max_idle_ = n;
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
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    drop.swap(idle_);
    cv_.notify_all();
  }
}

}  // namespace kvz::orm
