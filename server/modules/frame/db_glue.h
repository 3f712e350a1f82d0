#pragma once
// The main database as the host-module frame sees it.
#include "utils/error.h"

namespace kvz::modules {

// Whether KVZ_DB is present now.
bool MainDbPresent();
// A table migration with no records on KVZ_DB.
Status MigrateNoTables();

}  // namespace kvz::modules
