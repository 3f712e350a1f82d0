/*
 * Keeps revoked JWTs in the database table and mirrors them into BlackCache under their canonical
 * form, so revocation checks read only the cache. LoadAll refills the cache from the table at
 * start-up. The service also stores one token per user name in Redis, with the configured
 * lifetime, for single-login use.
 */
#include "service/system/jwt_black_list.h"

#include <chrono>
#include <vector>

#include "config/config.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "global/redis.h"
#include "model/system/sys_jwt_blacklist.h"
#include "utils/duration.h"
#include "utils/jwt.h"

namespace kvz::system {

Status JwtService::JsonInBlacklist(model::system::JwtBlacklist& jwt_list) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("database not connected");
  if (auto st = db.Create(jwt_list); !st) return st;
  // The token is cached only after the insert succeeds, so a failed insert leaves the cache
  // unchanged.
  global::BlackCache().SetDefault(utils::CanonicalToken(jwt_list.Jwt), std::monostate{});
  return Ok();
}

bool JwtService::IsBlacklist(const std::string& jwt) const {
  // Keyed on the token, not on one of its texts: a copy whose signature
  // segment differs only in padding or spare bits verifies all the same.
  return global::BlackCache().Get(utils::CanonicalToken(jwt)).has_value();
}

Result<std::string> JwtService::GetRedisJWT(const std::string& user_name) const {
  auto redis = global::KVZ_REDIS();
  if (!redis) return Error("redis not connected");
  auto v = redis->Do({"GET", user_name});
  if (!v) return v.error();
  // A missing key gets the kRedisNil kind, so callers can tell absence apart from a failed
  // request.
  if (v->IsNil()) return Error("redis: nil", kRedisNil);
  return v->str;
}

Status JwtService::SetRedisJWT(const std::string& jwt, const std::string& user_name) const {
  // A bad configured lifetime fails here, before Redis is touched.
  auto life = utils::ParseDuration(global::KVZ_CONFIG()->JWT.ExpiresTime);
  if (!life) return life.error();
  auto redis = global::KVZ_REDIS();
  if (!redis) return Error("redis not connected");
  std::vector<std::string> argv = {"SET", user_name, jwt};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(life.value()).count();
  // A lifetime under a millisecond still expires; zero or less keeps the
  // entry without expiry.
  if (life.value() > std::chrono::nanoseconds::zero()) {
    argv.push_back("PX");
    // Example: 1.5 s gives PX 1500, while 400 µs truncates to 0 ms and is raised to PX 1.
    argv.push_back(std::to_string(ms > 0 ? ms : 1));
  }
  auto r = redis->Do(argv);
  if (!r) return r.error();
  return Ok();
}

void LoadAll() {
  auto db = global::KVZ_DB();
  if (!db) return;
  std::vector<model::system::JwtBlacklist> rows;
  // Only the jwt column is read, since the cache key is all LoadAll needs.
  if (auto st = db.Model<model::system::JwtBlacklist>().Select({"jwt"}).Find(rows); !st) {
    global::KVZ_LOG().Error("加载数据库jwt黑名单失败!", {global::Err(st.error())});
    return;
  }
  // Tokens are canonicalised as in IsBlacklist so that lookups match. When the query above fails,
  // the cache keeps only what it already held.
  for (const auto& r : rows) global::BlackCache().SetDefault(utils::CanonicalToken(r.Jwt), std::monostate{});
}

}  // namespace kvz::system
