#pragma once
// KVZ_DB (the main relational database, absent until connected or set up),
// KVZ_DBList (named extra databases) and the lock over the list.
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

#include "utils/orm/db.h"

namespace kvz::global {

// A copy of the main handle; an empty handle (false) while absent. Safe to
// call from any thread.
orm::DB KVZ_DB();
// Sets (or, with an empty handle, clears) the main handle.
void SetDB(orm::DB db);
// Raised by every SetDB: what was read from an earlier handle is old.
uint64_t KVZ_DBGeneration();

// Alias name to handle; a handle may be empty (an entry without db-name).
using DBMap = std::map<std::string, orm::DB>;
// A copy of the list, read under the lock.
DBMap KVZ_DBList();
// Written once at start, before any request task exists.
void SetDBList(DBMap list);
// The readers-writer lock over KVZ_DBList.
std::shared_mutex& DBListLock();

// The named handle, or a std::runtime_error "db no init" when the list has
// no such entry or its handle is empty (inside a request the engine's
// recovery answers it with HTTP 500).
orm::DB MustGetGlobalDBByDBName(const std::string& name);

}  // namespace kvz::global
