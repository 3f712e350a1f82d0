/*
 * Assembles the host modules and hooks route registration to the database. API records go to the
 * database store, the padding and on-connect hooks forward to the router, and then the seven
 * listed modules load in list order.
 */
#include "initialize/modules/modules.h"

#include "core/router/api_record_store.h"
#include "core/router/register_router.h"
#include "initialize/ensure_tables.h"
#include "modules/account/entry.h"
#include "modules/journal/entry.h"
#include "modules/network/entry.h"
#include "modules/overview/entry.h"
#include "modules/qarn/entry.h"
#include "modules/services/entry.h"
#include "modules/storage/entry.h"

namespace kvz::initialize {

std::vector<module::Module*> HostModules() {
  return {
      qarn::instance(),
      overview::instance(),
      journal::instance(),
      storage::instance(),
      network::instance(),
      account::instance(),
      services::instance(),
  };
}

void RegisterHostModules() {
  router::UseDatabaseApiRecordStore();
  // Both hooks are set before LoadModules runs, so they are already in place while the modules
  // load.
  HasPaddingFunHook() = [] { return router::HasPaddingFun(); };
  OnDbConnectedHook() = [] { router::OnDbConnected(); };
  module::LoadModules(HostModules());
}

}  // namespace kvz::initialize
