#pragma once
// EmailApi: the handlers of the e-mail plug-in.
#include "core/http/context.h"

namespace kvz::email::api {

struct EmailApi {
  void EmailTest(http::Context& c);
  void SendEmail(http::Context& c);
};

inline EmailApi ApiGroupApp;

}  // namespace kvz::email::api
