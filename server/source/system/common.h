#pragma once
// What the seed initialisers share: the handle of the set-up context, the
// wrapped failure texts and the reading of a first-row probe.
#include <memory>
#include <string>
#include <vector>

#include "service/system/sys_initdb.h"
#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::source {

using service::system::InitContext;
using service::system::ResumableInitializer;
using service::system::SubInitializer;

// The handle under "db", or null.
inline const orm::DB* DBOf(const InitContext& ctx) {
  const orm::DB* db = ctx.Get<orm::DB>("db");
  return db && *db ? db : nullptr;
}

// "<message>: <cause>", keeping the cause.
inline Error Wrap(const std::string& message, const Error& cause) {
  return Error(message + ": " + cause.text(), cause);
}

// A first-row probe: anything but "no such row" counts as present, a query
// error included.
inline bool Present(const Status& st) { return st.ok() || !orm::IsNotFound(st.error()); }

// Whether every listed table exists (false on a catalogue error).
template <class... T>
bool TablesExist(const orm::DB& db) {
  auto one = [&](auto r) { return r.ok() && *r; };
  return (one(db.HasTable<T>()) && ...);
}

// The rows in one transaction: all of them or none.
template <class T>
Status CreateAll(const orm::DB& db, std::vector<T>& rows) {
  return db.Transaction([&](orm::DB& tx) -> Status {
    for (auto& r : rows) {
      auto st = tx.Create(r);
      if (!st.ok()) return st;
    }
    return Ok();
  });
}

// The seeds, one factory each.
std::shared_ptr<SubInitializer> NewInitApi();
std::shared_ptr<SubInitializer> NewInitCasbin();
std::shared_ptr<SubInitializer> NewInitAuthority();
std::shared_ptr<SubInitializer> NewInitDict();
std::shared_ptr<SubInitializer> NewInitDictDetail();
std::shared_ptr<SubInitializer> NewInitMenu();
std::shared_ptr<SubInitializer> NewInitUser();
std::shared_ptr<SubInitializer> NewInitMenuAuthority();
std::shared_ptr<SubInitializer> NewInitExaFile();

}  // namespace kvz::source
