/*
 * Times the rest of the chain around c.Next(). When the final status is not 200, it mails a report
 * of the request body with secrets masked, the method, the private error text and the elapsed
 * time. The user name, body, IP, method and path are read before the chain runs.
 */
#include "middleware/email.h"

#include <chrono>
#include <cstdlib>

#include "global/log.h"
#include "plugin/email/utils/utils.h"
#include "service/system/sys_user.h"
#include "utils/claims.h"
#include "utils/duration.h"
#include "utils/mask.h"

namespace kvz::middleware {
namespace {

// Uses the token's user name when the claims parse and carry one. Otherwise the user is looked up
// by the x-user-id header, and a failed lookup gives an empty name.
std::string UserName(const http::Context& c) {
  if (auto claims = utils::GetClaims(c); claims.ok() && !claims->Username.empty()) return claims->Username;
  std::string h = c.GetHeader("x-user-id");
  char* end = nullptr;
  errno = 0;
  long long id = h.empty() ? 0 : std::strtoll(h.c_str(), &end, 10);
  // An empty header, one that is not wholly decimal (for example "12abc"), one out of range (errno
  // was cleared beforehand) or a negative value becomes id 0.
  if (h.empty() || errno != 0 || end != h.c_str() + h.size() || id < 0) id = 0;
  auto u = service::system::UserServiceApp().FindUserById(static_cast<uint64_t>(id));
  return u.ok() ? u->Username : std::string();
}

}  // namespace

http::HandlerFunc ErrorToEmail(ErrorMailer mailer) {
  return [mailer](http::Context& c) {
    std::string username = UserName(c);
    std::string body = c.Body();
    std::string ip = c.ClientIP(), method = c.Method(), path = c.Path();
    auto start = std::chrono::steady_clock::now();
    c.Next();
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // Only a status of exactly 200 is silent, so statuses such as 204 or 301 are also reported.
    if (c.StatusCode() == 200) return;
    std::string text = "接收到的请求为" + utils::MaskSecrets(body) + "\n" + "请求方式为" + method + "\n" + "报错信息如下" +
                       c.PrivateErrorsText() + "\n" + "耗时" + utils::FormatDuration(elapsed) + "\n";
    std::string subject = username + ip + "调用了" + path + "报错了";
    // An empty mailer falls back to the e-mail plug-in. A send failure is only logged and does not
    // change the reply.
    auto st = mailer ? mailer(subject, text) : email::utils::ErrorToEmail(subject, text);
    if (!st.ok()) global::KVZ_LOG().Error("ErrorToEmail Failed, err:", {global::Err(st.error())});
  };
}

}  // namespace kvz::middleware
