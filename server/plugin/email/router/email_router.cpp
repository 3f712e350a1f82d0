/*
 * Adds the plug-in's two POST routes to the given group: emailTest with no body and sendEmail with
 * a JSON Email body, both served by the shared EmailApi.
 */
#include "plugin/email/router/email_router.h"

#include "core/router/router.h"
#include "core/typed/route.h"
#include "plugin/email/api/email_api.h"

namespace kvz::email::router {

void EmailRouter::InitEmailRouter(http::RouterGroup* group) const {
  http::HandlerFunc record;
  // The record middleware is added only when MakeMiddleware succeeds; otherwise the routes are
  // registered without it.
  if (kvz::router::MakeMiddleware(9, record)) group->Use(std::move(record));
  using api::EmailApi;
  EmailApi* app = &api::ApiGroupApp;
  typed::POST<typed::None>(group, "emailTest", &EmailApi::EmailTest, app);
  typed::POST<typed::Json<email::response::Email>>(group, "sendEmail", &EmailApi::SendEmail, app);
}

}  // namespace kvz::email::router
