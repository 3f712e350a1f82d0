#include "modules/frame/db_glue.h"

#include "core/router/register_router.h"

namespace kvz::modules {

bool MainDbPresent() { return router::MainDatabasePresent(); }

// The host modules keep no tables of their own: a migration with an empty
// list of records has nothing to create or change.
Status MigrateNoTables() { return Ok(); }

}  // namespace kvz::modules
