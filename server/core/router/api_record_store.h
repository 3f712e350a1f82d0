#pragma once
// The record store of route registration over the process's databases:
// the API registry is read in KVZ_DB, written through the entity store
// (KVZ_ENT_DB), and written into KVZ_DB when the entity store cannot take
// the row (a main database other than the store's file); the
// administrator rules go straight into casbin_rule of KVZ_DB.
#include <memory>

#include "core/router/register_router.h"

namespace kvz::router {

std::shared_ptr<ApiRecordStore> MakeDatabaseApiRecordStore();

// Installs it as the default store of RegisterRouter.
void UseDatabaseApiRecordStore();

}  // namespace kvz::router
