/*
 * Keeps one process-wide map from module name to module. RegisterModule refuses a name already in
 * the map. It then migrates the module only when the record store reports a main database and the
 * module says it is not migrated, registers the module's routes, and stores the module only after
 * both steps succeed. LoadModules runs this for each module and ignores each status.
 */
#include "core/module/module.h"

#include <map>

#include "core/router/register_router.h"
#include "global/log.h"

namespace kvz::module {

namespace {
// Only the start-up task registers modules, before any request task exists.
std::map<std::string, Module*>& registeredModules() {
  static std::map<std::string, Module*> m;
  return m;
}
}  // namespace

Status RegisterModule(Module* m) {
  const std::string name = m->ModuleName();
  // A module whose migration or route registration failed is never put in the map, so a later call
  // with the same name tries every step again.
  if (registeredModules().count(name)) return Error("module with that name had registered yet");
  if (router::MainDatabasePresent() && !m->IsMigrated()) {
    if (auto st = m->Migrate(); !st.ok()) {
      global::KVZ_LOG().Error("fail to register module, error on migrate",
                              {global::Err(st.error()), global::String("moduleName", name)});
      return st;
    }
  }
  if (auto st = m->RegisterRouters(); !st.ok()) {
    global::KVZ_LOG().Error("fail to register module, error on register routers",
                            {global::Err(st.error()), global::String("moduleName", name)});
    return st;
  }
  registeredModules()[name] = m;
  return Ok();
}

void LoadModules(const std::vector<Module*>& modules) {
  for (Module* m : modules) (void)RegisterModule(m);
}

bool IsRegistered(const std::string& name) { return registeredModules().count(name) > 0; }

}  // namespace kvz::module
