/*
 * Creates the e-mail plug-in. CreateEmailPlug copies its arguments into the plug-in's global
 * settings, then returns a plug-in that registers the e-mail routes under the path "email". The
 * settings are written at creation, so a later call replaces them for every sender.
 */
#include "plugin/email/main.h"

#include "plugin/email/global/global.h"
#include "plugin/email/router/email_router.h"

namespace kvz::email {

namespace {

class EmailPlugin : public plugin::Plugin {
 public:
  void Register(http::RouterGroup* group) override { router::RouterGroupApp.InitEmailRouter(group); }
  std::string RouterPath() override { return "email"; }
};

}  // namespace

std::unique_ptr<plugin::Plugin> CreateEmailPlug(std::string to, std::string from, std::string host,
                                                std::string secret, std::string nickname, int port, bool is_ssl) {
  config::Email c;
  c.To = std::move(to);
  c.From = std::move(from);
  c.Host = std::move(host);
  c.Secret = std::move(secret);
  c.Nickname = std::move(nickname);
  c.Port = port;
  c.IsSSL = is_ssl;
  global::SetGlobalConfig(c);
  return std::make_unique<EmailPlugin>();
}

}  // namespace kvz::email
