#pragma once
// The host overview module object.
#include "core/module/module.h"

namespace kvz::overview {

class MdOverviewSite : public module::Module {
 public:
  MdOverviewSite();
  bool IsMigrated() override { return true; }
  Status Migrate() override { return Ok(); }
  std::string ModuleName() override { return "Overview-SITE"; }
  // Registers the module's gRPC service with its adapter (defined beside
  // the adapter); nothing in the server calls it.
  Status RegisterRPC(grpc::ServerBuilder* server) override;
  Status RegisterRouters() override;
};

// The module's one object.
MdOverviewSite* instance();

}  // namespace kvz::overview
