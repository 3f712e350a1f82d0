#pragma once
// SystemApi: the handlers of the `system` group (configuration, host report,
// self-restart).
#include "core/http/context.h"

namespace kvz::v1::system {

struct SystemApi {
  void GetSystemConfig(http::Context& c);
  void SetSystemConfig(http::Context& c);
  void GetServerInfo(http::Context& c);
  void ReloadSystem(http::Context& c);
};

}  // namespace kvz::v1::system
