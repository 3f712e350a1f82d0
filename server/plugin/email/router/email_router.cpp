#include "plugin/email/router/email_router.h"

#include "core/router/router.h"
#include "plugin/email/api/email_api.h"

namespace kvz::email::router {

void EmailRouter::InitEmailRouter(http::RouterGroup* group) const {
  http::HandlerFunc record;
  if (kvz::router::MakeMiddleware(9, record)) group->Use(std::move(record));
  auto& api = api::ApiGroupApp;
  group->POST("emailTest", [&api](http::Context& c) { api.EmailTest(c); });
  group->POST("sendEmail", [&api](http::Context& c) { api.SendEmail(c); });
}

}  // namespace kvz::email::router
