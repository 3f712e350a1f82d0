#pragma once
// The storage module object.
#include "core/module/module.h"

namespace kvz::storage {

class MdStorageSite : public module::Module {
 public:
  MdStorageSite();
  bool IsMigrated() override { return true; }
  Status Migrate() override { return Ok(); }
  std::string ModuleName() override { return "Storage-SITE"; }
  // Registers the module's gRPC service with its adapter (defined beside
  // the adapter); nothing in the server calls it.
  Status RegisterRPC(grpc::ServerBuilder* server) override;
  Status RegisterRouters() override;
};

// The module's one object.
MdStorageSite* instance();

}  // namespace kvz::storage
