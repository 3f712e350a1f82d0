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
  Status RegisterRPC(void*) override { return Ok(); }
  Status RegisterRouters() override;
};

// The module's one object.
MdServicesSite* instance();

}  // namespace kvz::services
