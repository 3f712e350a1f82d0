#include "api/v1/system/sys_grant.h"

#include "global/log.h"
#include "model/common/response.h"
#include "utils/claims.h"

namespace kvz::v1::system {

std::optional<kvz::system::GrantScope> CallerScope(http::Context& c, const std::string& word) {
  auto claims = utils::GetUserInfo(c);
  if (!claims) return kvz::system::GrantScope();
  auto scope = kvz::system::GrantScope::Of(claims->AuthorityId);
  if (!scope) {
    Refuse(c, word, scope.error());
    return std::nullopt;
  }
  return std::move(scope).value();
}

void Refuse(http::Context& c, const std::string& word, const Error& err) {
  global::KVZ_LOG().Error(word + "!", {global::Err(err)});
  response::FailWithMessage(word + err.text(), c);
}

Result<kvz::system::GrantScope> CallerScopeOf(http::Context& c) {
  auto claims = utils::GetUserInfo(c);
  if (!claims) return kvz::system::GrantScope();
  return kvz::system::GrantScope::Of(claims->AuthorityId);
}

typed::Message Refusal(const std::string& word, const Error& err) { return typed::FailLogged(word + err.text(), err, word + "!"); }

}  // namespace kvz::v1::system
