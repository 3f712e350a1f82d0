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

}  // namespace

void CasbinHandle(http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  if (cfg->System.Env == "develop") return c.Next();

  // The claims of the request's x-token: those the token check left, which
  // come from that same header, else the header parsed here.
  std::string sub;
  if (auto stored = c.GetAs<request::CustomClaims>(utils::kClaimsKey)) {
    sub = std::to_string(stored->AuthorityId);
  } else {
    auto claims = utils::GetClaims(c);
    if (!claims) return Deny(c);
    sub = std::to_string(claims->AuthorityId);
  }

  // The prefix is removed as text, not as a path segment.
  std::string_view obj = c.Path();
  const std::string& prefix = cfg->System.RouterPrefix;
  if (!prefix.empty() && obj.substr(0, prefix.size()) == prefix) obj.remove_prefix(prefix.size());

  auto e = system::CasbinServiceApp.Casbin();
  if (!e) return Deny(c);
  auto ok = e->Enforce(sub, obj, c.Method());
  if (!ok || !ok.value()) return Deny(c);
  c.Next();
}

// The decision is made in memory once the rules are loaded; the first
// check after start or after the database set-up loads them.
http::HandlerFunc CasbinHandler() {
  return http::NonBlocking(CasbinHandle, [](const http::Context&) { return !system::CasbinServiceApp.Built(); });
}

}  // namespace kvz::middleware
