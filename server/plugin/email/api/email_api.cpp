#include "plugin/email/api/email_api.h"

#include "plugin/email/service/email_service.h"

namespace kvz::email::api {

// A send failure's text may name the mail server's reply; it goes to the
// log only.
typed::Message EmailApi::EmailTest() {
  if (auto st = service::ServiceGroupApp.EmailTest(); !st.ok()) return typed::FailLogged("发送失败", st.error());
  return typed::Done("发送成功");
}

typed::Message EmailApi::SendEmail(const response::Email& e) {
  if (auto st = service::ServiceGroupApp.SendEmail(e); !st.ok()) return typed::FailLogged("发送失败", st.error());
  return typed::Done("发送成功");
}

}  // namespace kvz::email::api
