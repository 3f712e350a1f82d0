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
  Status RegisterRPC(void*) override { return Ok(); }
  Status RegisterRouters() override;
};

// The module's one object.
MdJournalSite* instance();

}  // namespace kvz::journal
