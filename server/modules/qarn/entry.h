#pragma once
// QARN, the demo module: the smallest module from end to end.
#include "core/module/module.h"

namespace kvz::qarn {

class MdQarn : public module::Module {
 public:
  bool IsMigrated() override { return isDbConfiged; }
  Status Migrate() override {
    isDbConfiged = true;
    return Ok();
  }
  std::string ModuleName() override { return "QARN"; }
  // Registers nothing: the demo module has no gRPC service.
  Status RegisterRPC(grpc::ServerBuilder*) override { return Ok(); }
  Status RegisterRouters() override;

 private:
  bool isDbConfiged = false;
};

MdQarn* instance();

}  // namespace kvz::qarn
