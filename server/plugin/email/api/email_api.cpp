#include "plugin/email/api/email_api.h"

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "plugin/email/service/email_service.h"

namespace kvz::email::api {

// A send failure's text may name the mail server's reply; it goes to the
// log only.
void EmailApi::EmailTest(http::Context& c) {
  if (auto st = service::ServiceGroupApp.EmailTest(); !st.ok()) {
    kvz::global::KVZ_LOG().Error("发送失败!", {kvz::global::Err(st.error())});
    kvz::response::FailWithMessage("发送失败", c);
    return;
  }
  kvz::response::OkWithMessage("发送成功", c);
}

void EmailApi::SendEmail(http::Context& c) {
  response::Email e;
  if (auto st = http::ShouldBindJSON(c, e); !st.ok()) {
    kvz::response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = service::ServiceGroupApp.SendEmail(e); !st.ok()) {
    kvz::global::KVZ_LOG().Error("发送失败!", {kvz::global::Err(st.error())});
    kvz::response::FailWithMessage("发送失败", c);
    return;
  }
  kvz::response::OkWithMessage("发送成功", c);
}

}  // namespace kvz::email::api
