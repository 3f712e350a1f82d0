#include "api/v1/system/sys_grant.h"

#include "global/log.h"
#include "service/system/sys_user_facts.h"
#include "utils/claims.h"

namespace kvz::v1::system {

Result<kvz::system::GrantScope> CallerScopeOf(http::Context& c) {
  auto claims = utils::GetUserInfo(c);
  if (!claims) return kvz::system::GrantScope();
  // The caller as it is now: a role taken away, a freeze or a deletion
  // since the token check admitted the request gives nothing.
  auto& facts = kvz::system::UserFactsApp();
  if (!facts.Ready()) {
    if (auto st = facts.Load(); !st.ok()) return st.error();
  }
  if (!kvz::system::Acts(facts.Standing(*claims))) return Error(kvz::system::kErrUserChanged);
  return kvz::system::GrantScope::Of(claims->AuthorityId);
}

typed::Message Refusal(const std::string& word, const Error& err) { return typed::FailLogged(word + err.text(), err, word + "!"); }

}  // namespace kvz::v1::system
