#pragma once
// The start-up steps that runService calls in order, each a named hook
// that the area owning it fills in. A step whose area is not built yet does
// nothing and logs nothing.
#include "utils/error.h"

namespace kvz::initialize::steps {

// KVZ_LOG from the zap section; also the default logger of the process.
void InitLogger();

// KVZ_ENT_DB on "file:" + sqlite.path/sqlite.db-name.db + "?_fk=1". The
// error text is the driver's; start-up ends with status 1 on it. With an
// empty sqlite.db-name nothing is opened (or created) now: the store opens
// at its first use after the configuration names a file.
Status OpenEntityStore();
void CloseEntityStore();

// KVZ_DB from the section named by system.db-type (absent when that
// section's db-name is empty or a server cannot be reached).
void InitMainDB();

// The "ClearDB" jobs, when timer.start is set.
void InitTimers();

// KVZ_DBList; the entry "system" may replace KVZ_DB.
void InitDBList();

// Whether KVZ_DB is present now.
bool MainDBPresent();

// The admin tables; on failure the step has logged "register table failed".
Status RegisterTables();
// Closes the pool of KVZ_DB (only called when RegisterTables ran).
void CloseMainDB();

// The two menu files; on failure the step has logged which one failed.
Status MenuConfigInit();
void AdministratorAuthoritiesInit();

// Redis, the stored blacklist, the routes, the host modules and the
// listener; returns when the listener stops. An error (already logged)
// means the listener could not be bound.
Status Serve();

}  // namespace kvz::initialize::steps
