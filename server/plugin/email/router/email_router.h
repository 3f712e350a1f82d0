#pragma once
// EmailRouter: the plug-in's routes, behind the operation record.
#include "core/http/engine.h"

namespace kvz::email::router {

struct EmailRouter {
  void InitEmailRouter(http::RouterGroup* group) const;
};

inline const EmailRouter RouterGroupApp{};

}  // namespace kvz::email::router
