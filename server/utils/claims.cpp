/*
 * Gives handlers the caller's claims. A private helper first takes the claims already stored in
 * the request under the claims key, else parses the x-token header; each public getter turns a
 * miss into zero, an empty Uuid or nullopt.
 */
#include "utils/claims.h"

#include "core/http/context.h"
#include "global/log.h"
#include "utils/jwt.h"

namespace kvz::utils {

Result<request::CustomClaims> GetClaims(const http::Context& c) {
  return NewJWT().ParseToken(c.GetHeader("x-token"));
}

namespace {

std::optional<request::CustomClaims> Claims(const http::Context& c) {
  // Stored claims win, so the header is parsed only when the token check left nothing behind.
  if (auto stored = c.GetAs<request::CustomClaims>(kClaimsKey)) return stored;
  auto parsed = GetClaims(c);
  if (parsed) return std::move(parsed).value();
  global::KVZ_LOG().Error(
      "从Gin的Context中获取从jwt解析信息失败, 请检查请求头是否存在x-token且claims是否为规定结构");
  return std::nullopt;
}

}  // namespace

uint64_t GetUserID(const http::Context& c) {
  auto cl = Claims(c);
  return cl ? cl->ID : 0;
}

Uuid GetUserUuid(const http::Context& c) {
  auto cl = Claims(c);
  return cl ? cl->UUID : Uuid();
}

uint64_t GetUserAuthorityId(const http::Context& c) {
  auto cl = Claims(c);
  return cl ? cl->AuthorityId : 0;
}

std::optional<request::CustomClaims> GetUserInfo(const http::Context& c) { return Claims(c); }

}  // namespace kvz::utils
