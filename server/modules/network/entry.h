#pragma once
// The network and firewall module object.
#include "core/module/module.h"

namespace kvz::network {

class MdNetworkSite : public module::Module {
 public:
  MdNetworkSite();
  bool IsMigrated() override { return true; }
  Status Migrate() override { return Ok(); }
  std::string ModuleName() override { return "Network-SITE"; }
  // Registers the module's gRPC service with its adapter (defined beside
  // the adapter); nothing in the server calls it.
  Status RegisterRPC(grpc::ServerBuilder* server) override;
  Status RegisterRouters() override;
};

// The module's one object.
MdNetworkSite* instance();

}  // namespace kvz::network
