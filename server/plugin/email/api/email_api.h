#pragma once
// EmailApi: the handlers of the e-mail plug-in.
#include "core/typed/reply.h"
#include "plugin/email/model/response/email.h"

namespace kvz::email::api {

struct EmailApi {
  typed::Message EmailTest();
  typed::Message SendEmail(const response::Email& e);
};

inline EmailApi ApiGroupApp;

}  // namespace kvz::email::api
