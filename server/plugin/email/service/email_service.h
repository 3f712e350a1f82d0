#pragma once
// EmailService: the test mail and the mail of the send route.
#include "plugin/email/model/response/email.h"
#include "utils/error.h"

namespace kvz::email::service {

struct EmailService {
  // One mail whose single recipient is the whole configured "to" text,
  // subject and body "test".
  Status EmailTest() const;
  Status SendEmail(const response::Email& e) const;
};

inline const EmailService ServiceGroupApp{};

}  // namespace kvz::email::service
