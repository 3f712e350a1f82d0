#include "middleware/casbin_rbac.h"

#include "config/config.h"
#include "global/config.h"
#include "model/common/response.h"
#include "service/system/sys_casbin.h"
#include "utils/claims.h"

namespace kvz::middleware {

namespace {

void Deny(http::Context& c) {
  response::FailWithDetailed(response::EmptyData(), "权限不足", c);
  c.Abort();
}

// The decision; on a denial the reply is written and the chain stopped.
bool Decide(http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  if (cfg->System.Env == "develop") return true;

  // The claims of the request's x-token: those the token check left, which
  // come from that same header, else the header parsed here.
  std::string sub;
  if (auto stored = c.GetAs<request::CustomClaims>(utils::kClaimsKey)) {
    sub = std::to_string(stored->AuthorityId);
  } else {
    auto claims = utils::GetClaims(c);
    if (!claims) return Deny(c), false;
    sub = std::to_string(claims->AuthorityId);
  }

  // The prefix is removed as text, not as a path segment.
  std::string_view obj = c.Path();
  const std::string& prefix = cfg->System.RouterPrefix;
  if (!prefix.empty() && obj.substr(0, prefix.size()) == prefix) obj.remove_prefix(prefix.size());

  auto e = system::CasbinServiceApp.Casbin();
  if (!e) return Deny(c), false;
  auto ok = e->Enforce(sub, obj, c.Method());
  if (!ok || !ok.value()) return Deny(c), false;
  return true;
}

}  // namespace

void CasbinHandle(http::Context& c) {
  if (Decide(c)) c.Next();
}

bool CasbinHeaderCheck(http::Context& c) {
  // Before the rules are first loaded the decision would wait for the
  // database: it is then left to the whole chain, once the body is in.
  if (!system::CasbinServiceApp.Built()) return true;
  return Decide(c);
}

// The decision is made in memory once the rules are loaded; the first
// check after start or after the database set-up loads them. The decision
// is also made on the header, before a large body is read.
http::HandlerFunc CasbinHandler() {
  return http::NonBlocking(
      CasbinHandle, [](const http::Context&) { return !system::CasbinServiceApp.Built(); }, CasbinHeaderCheck);
}

}  // namespace kvz::middleware
