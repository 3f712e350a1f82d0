#pragma once
// The module registry: host modules plug in as module objects, registered
// once by name; a module may migrate its tables while a database exists,
// then adds its routes.
#include <string>
#include <vector>

#include "utils/error.h"

namespace grpc {
class ServerBuilder;
}

namespace kvz::module {

class Module {
 public:
  virtual ~Module() = default;
  // The module's tables need no migration.
  virtual bool IsMigrated() = 0;
  virtual Status Migrate() = 0;
  virtual std::string ModuleName() = 0;
  // Registers the module's gRPC services on the given server; nothing in
  // this build serves gRPC, so nothing calls it.
  virtual Status RegisterRPC(grpc::ServerBuilder* server) = 0;
  virtual Status RegisterRouters() = 0;
};

// Registers a module: a second module of the same name is refused with
// "module with that name had registered yet".
Status RegisterModule(Module* m);
// Registers every module of the list in order and goes on after a failure.
void LoadModules(const std::vector<Module*>& modules);

// Whether a module of that name is registered (for tests and start-up).
bool IsRegistered(const std::string& name);

}  // namespace kvz::module
