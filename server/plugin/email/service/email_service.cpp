/*
 * Connects the handlers to the mail sender: the test mail reads the configured recipients at call
 * time, and the send route passes its body's fields on unchanged.
 */
#include "plugin/email/service/email_service.h"

#include "plugin/email/global/global.h"
#include "plugin/email/utils/utils.h"

namespace kvz::email::service {

Status EmailService::EmailTest() const { return utils::Send({global::GlobalConfig().To}, "test", "test"); }

Status EmailService::SendEmail(const response::Email& e) const { return utils::Email(e.To, e.Subject, e.Body); }

}  // namespace kvz::email::service
