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
  Status RegisterRPC(void*) override { return Ok(); }
  Status RegisterRouters() override;
};

// The module's one object.
MdOverviewSite* instance();

}  // namespace kvz::overview
