/*
 * Holds the main database handle in an atomic shared pointer and the named-database map behind a
 * readers-writer lock. Readers always get copies, so no lock is held while a handle is in use.
 */
#include "global/db.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kvz::global {

namespace {
std::atomic<std::shared_ptr<const orm::DB>> g_db;
std::atomic<uint64_t> g_generation{1};
DBMap& List() {
  static DBMap m;
  return m;
}
}  // namespace

orm::DB KVZ_DB() {
  // An empty pointer means no handle, and a default-constructed handle (false) is returned.
  auto p = g_db.load();
  return p ? *p : orm::DB();
}

void SetDB(orm::DB db) {
  // An empty handle is stored as null rather than wrapped, so KVZ_DB sees it as absent.
  if (!db)
    g_db.store(nullptr);
  else
    g_db.store(std::make_shared<const orm::DB>(std::move(db)));
  // Raised on clears too; the count starts at 1 and only grows.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t KVZ_DBGeneration() { return g_generation.load(std::memory_order_acquire); }

std::shared_mutex& DBListLock() {
  static std::shared_mutex mu;
  return mu;
}

DBMap KVZ_DBList() {
  std::shared_lock<std::shared_mutex> lk(DBListLock());
  return List();
}

void SetDBList(DBMap list) {
  std::unique_lock<std::shared_mutex> lk(DBListLock());
  List() = std::move(list);
}

orm::DB MustGetGlobalDBByDBName(const std::string& name) {
  orm::DB db;
  {
    std::shared_lock<std::shared_mutex> lk(DBListLock());
    auto it = List().find(name);
    if (it != List().end()) db = it->second;
  }
  // Thrown after the shared lock is released, so the exception never leaves with the list locked.
  if (!db) throw std::runtime_error("db no init");
  return db;
}

}  // namespace kvz::global
