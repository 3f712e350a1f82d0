#pragma once
// CasbinApi: the handlers of the `casbin` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct CasbinApi {
  void UpdateCasbin(http::Context& c);
  void GetPolicyPathByAuthorityId(http::Context& c);
};

}  // namespace kvz::v1::system
