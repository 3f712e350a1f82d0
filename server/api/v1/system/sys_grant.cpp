#include "api/v1/system/sys_grant.h"

#include "global/log.h"
#include "utils/claims.h"

namespace kvz::v1::system {

Result<kvz::system::GrantScope> CallerScopeOf(http::Context& c) {
  auto claims = utils::GetUserInfo(c);
  if (!claims) return kvz::system::GrantScope();
  // The token check admitted these claims only while their user, as it is
  // now, holds the claimed role and is live and enabled; a change after
  // that refreshes the facts the next request is checked against.
  return kvz::system::GrantScope::Of(claims->AuthorityId);
}

typed::Message Refusal(const std::string& word, const Error& err, std::source_location where) {
  return typed::FailLogged(word + err.text(), err, word + "!", where);
}

}  // namespace kvz::v1::system
