#pragma once
// The services module object.
#include "core/module/module.h"

namespace kvz::services {

class MdServicesSite : public module::Module {
 public:
  MdServicesSite();
  bool IsMigrated() override { return true; }
  Status Migrate() override { return Ok(); }
  std::string ModuleName() override { return "Services-SITE"; }
  // Registers the module's gRPC service with its adapter (defined beside
  // the adapter); nothing in the server calls it.
  Status RegisterRPC(grpc::ServerBuilder* server) override;
  Status RegisterRouters() override;
};

// The module's one object.
MdServicesSite* instance();

}  // namespace kvz::services
