#pragma once
// The journal module object.
#include "core/module/module.h"

namespace kvz::journal {

class MdJournalSite : public module::Module {
 public:
  MdJournalSite();
  bool IsMigrated() override { return true; }
  Status Migrate() override { return Ok(); }
  std::string ModuleName() override { return "Journal-SITE"; }
  // Registers the module's gRPC service with its adapter (defined beside
  // the adapter); nothing in the server calls it.
  Status RegisterRPC(grpc::ServerBuilder* server) override;
  Status RegisterRouters() override;
};

// The module's one object.
MdJournalSite* instance();

}  // namespace kvz::journal
