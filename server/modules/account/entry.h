#pragma once
// The account module object.
#include "core/module/module.h"

namespace kvz::account {

class MdAccountSite : public module::Module {
 public:
  MdAccountSite();
  bool IsMigrated() override { return true; }
  Status Migrate() override { return Ok(); }
  std::string ModuleName() override { return "Account-SITE"; }
  // Registers the module's gRPC service with its adapter (defined beside
  // the adapter); nothing in the server calls it.
  Status RegisterRPC(grpc::ServerBuilder* server) override;
  Status RegisterRouters() override;
};

// The module's one object.
MdAccountSite* instance();

}  // namespace kvz::account
