#include "middleware/jwt.h"

#include <array>
#include <chrono>
#include <optional>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "model/common/response.h"
#include "model/system/sys_jwt_blacklist.h"
#include "service/system/jwt_black_list.h"
#include "service/system/sys_user_facts.h"
#include "utils/claims.h"
#include "utils/duration.h"
#include "utils/jwt.h"

namespace kvz::middleware {

namespace {

void Refuse(http::Context& c, const std::string& msg) {
  response::FailWithDetailed(record::ojson{{"reload", true}}, msg, c);
  c.Abort();
}

// Single-login mode: the user's previous token (the one Redis holds) is
// revoked unless it is the token this refresh produced, and the new token
// becomes the user's. Nothing here refuses the request. A Redis that failed
// to answer the read is not written to: the request waits for it once.
void KeepSingleLogin(const std::string& user_name, const std::string& new_token) {
  const auto& svc = system::JwtServiceApp;
  auto stored = svc.GetRedisJWT(user_name);
  if (!stored) {
    global::KVZ_LOG().Error("get redis jwt failed", {global::Err(stored.error())});
    if (!stored.error().is(system::kRedisNil)) return;
  } else if (stored.value() != new_token) {
    model::system::JwtBlacklist row;
    row.Jwt = stored.value();
    (void)svc.JsonInBlacklist(row);
  }
  (void)svc.SetRedisJWT(new_token, user_name);
}

// Whether the token's user, as it is now, stands behind the token. The
// facts are in memory; only their first read (may_load, on the worker
// pool) asks the database. Without them the check on the header alone lets
// the token pass to the full check, which runs before any handler.
bool ActsForItsUser(const request::CustomClaims& claims, bool may_load) {
  auto& facts = system::UserFactsApp();
  auto standing = facts.Standing(claims);
  if (standing == system::TokenStanding::kNotLoaded) {
    // Before the set-up there is no database and no user to follow: the
    // token's own checks are all there is.
    if (!global::KVZ_DB()) return true;
    if (!may_load) return true;
    if (auto st = facts.Load(); !st.ok()) {
      global::KVZ_LOG().Error("load user facts failed", {global::Err(st.error())});
      return false;
    }
    standing = facts.Standing(claims);
  }
  return system::Acts(standing);
}

// The checks of the token itself: present, not revoked, verified, and
// acting for its user as the user is now. On a refusal the reply is
// written and the chain stopped.
std::optional<request::CustomClaims> Admit(http::Context& c, const std::string& token, const utils::JWT& j,
                                           bool may_load) {
  if (token.empty()) {
    Refuse(c, "未登录或非法访问");
    return std::nullopt;
  }
  if (system::JwtServiceApp.IsBlacklist(token)) {
    Refuse(c, "您的帐户异地登陆或令牌失效");
    return std::nullopt;
  }
  auto parsed = j.ParseToken(token);
  if (!parsed) {
    Refuse(c, parsed.error().is(utils::kTokenExpired) ? std::string("授权已过期") : parsed.error().text());
    return std::nullopt;
  }
  if (!ActsForItsUser(*parsed, may_load)) {
    Refuse(c, system::kErrUserChanged);
    return std::nullopt;
  }
  return std::move(parsed).value();
}

// The tokens this thread refreshed lately. A token's times are whole
// seconds and its signature is a function of the key and the text, so
// refreshing the same old token to the same expiry gives the same new
// token byte for byte: a browser whose token is inside the refresh window
// sends it with every request, and it is signed once per expiry second
// (per thread) instead of once per request.
class RefreshMemo {
 public:
  const std::string* Find(const std::string& key, const std::string& old_token, int64_t exp) const {
    for (const auto& e : entries_)
      if (e.exp == exp && e.old_token == old_token && e.key == key) return &e.fresh;
    return nullptr;
  }
  void Add(const std::string& key, const std::string& old_token, int64_t exp, const std::string& fresh) {
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    e.key = key;
    e.old_token = old_token;
    e.exp = exp;
    e.fresh = fresh;
  }

 private:
  struct Entry {
    std::string key;
    std::string old_token;
    int64_t exp = 0;
    std::string fresh;
  };
  std::array<Entry, 8> entries_;
  size_t next_ = 0;
};

RefreshMemo& Refreshed() {
  thread_local RefreshMemo m;
  return m;
}

// The refreshed token for claims that differ from the old token's only by
// their new expiry.
Result<std::string> Refresh(const utils::JWT& j, const std::string& key, const std::string& old_token,
                            const request::CustomClaims& claims) {
  int64_t exp = *claims.Registered.ExpiresAt;
  if (const std::string* known = Refreshed().Find(key, old_token, exp)) return *known;
  bool signed_here = false;
  auto fresh = j.CreateTokenByOldToken(old_token, claims, &signed_here);
  // A token shared from another caller's signing may carry that caller's
  // expiry: only what these claims gave is remembered.
  if (fresh && signed_here) Refreshed().Add(key, old_token, exp, fresh.value());
  return fresh;
}

}  // namespace

bool JWTHeaderCheck(http::Context& c) {
  return Admit(c, c.GetHeader("x-token"), utils::JWT(global::KVZ_CONFIG()->JWT.SigningKey), false).has_value();
}

void JWTAuthHandle(http::Context& c) {
  std::string token = c.GetHeader("x-token");
  auto cfg = global::KVZ_CONFIG();
  utils::JWT j(cfg->JWT.SigningKey);
  auto admitted = Admit(c, token, j, true);
  if (!admitted) return;
  request::CustomClaims claims = std::move(*admitted);

  auto& exp = claims.Registered.ExpiresAt;
  auto now = std::chrono::system_clock::now();
  int64_t now_unix = utils::UnixSecondsAfter(now, {});
  if (exp && *exp - now_unix < claims.BufferTime) {
    auto life = utils::ParseDuration(cfg->JWT.ExpiresTime);
    exp = utils::UnixSecondsAfter(now, life ? life.value() : std::chrono::nanoseconds::zero());
    auto fresh = Refresh(j, cfg->JWT.SigningKey, token, claims);
    if (fresh) {
      c.Header("new-token", fresh.value());
      c.Header("new-expires-at", std::to_string(*exp));
      if (cfg->System.UseMultipoint) KeepSingleLogin(claims.Username, fresh.value());
    } else {
      global::KVZ_LOG().Error("refresh token failed", {global::Err(fresh.error())});
    }
  }
  c.Set(utils::kClaimsKey, std::move(claims));
  c.Next();
}

// The check and the refresh are computed in memory; single-login mode
// asks Redis and the database on a refresh, and the first check reads the
// user facts. The check alone also runs on the header, before a large body
// is read.
http::HandlerFunc JWTAuth() {
  return http::NonBlocking(
      JWTAuthHandle,
      [](const http::Context&) {
        return global::KVZ_CONFIG()->System.UseMultipoint || !system::UserFactsApp().Ready();
      },
      JWTHeaderCheck);
}

}  // namespace kvz::middleware
