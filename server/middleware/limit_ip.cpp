/*
 * Builds the per-address rate-limit middleware. LimitWithTime copies the config into a handler
 * that makes a key for each request (GenerationKey, else DefaultGenerationKey) and counts it
 * (CheckOrMark, else DefaultCheckOrMark). The handler then either passes the request on or answers
 * with a JSON refusal. The counting itself is SetLimitWithTime: it runs kCountScript in Redis so
 * the increment and the window's expiry land together, then reads the key's remaining time to word
 * the refusal. Without a Redis client, every request passes.
 */
#include "middleware/limit_ip.h"

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "global/config.h"
#include "global/log.h"
#include "global/redis.h"
#include "utils/duration.h"
#include "utils/record/json.h"

namespace kvz::middleware {
namespace {

// Increments the counter and gives a new counter (or one that somehow lost
// it) the window's expiry, in one step on the server.
constexpr const char* kCountScript =
    "local n = redis.call('INCR', KEYS[1]) "
    "if n == 1 or redis.call('PTTL', KEYS[1]) < 0 then redis.call('PEXPIRE', KEYS[1], ARGV[1]) end "
    "return n";

}  // namespace

http::HandlerFunc LimitConfig::LimitWithTime() const {
  // The lambda captures a copy, so later changes to this LimitConfig do not reach a handler
  // already made.
  LimitConfig l = *this;
  return [l](http::Context& c) {
    std::string key = l.GenerationKey ? l.GenerationKey(c) : DefaultGenerationKey(c);
    auto st = l.CheckOrMark ? l.CheckOrMark(key, l.Expire, l.Limit) : DefaultCheckOrMark(key, l.Expire, l.Limit);
    if (st.ok()) {
      c.Next();
      return;
    }
    nlohmann::ordered_json j;
    j["code"] = 7;
    j["msg"] = st.error().text();
    // A refusal still carries HTTP 200; it shows only in the body's code 7 and msg.
    c.JSONText(200, record::Dump(j));
    c.Abort();
  };
}

std::string DefaultGenerationKey(http::Context& c) { return "KVZ_Limit" + c.ClientIP(); }

Status DefaultCheckOrMark(const std::string& key, int64_t expire, int64_t limit) {
  if (!global::KVZ_REDIS()) return {};
  auto st = SetLimitWithTime(key, limit, std::chrono::seconds(expire));
  if (!st.ok()) global::KVZ_LOG().Error("limit", {global::Err(st.error())});
  return st;
}

Status SetLimitWithTime(const std::string& key, int64_t limit, std::chrono::seconds expire) {
  auto redis = global::KVZ_REDIS();
  if (!redis) return {};
  // Example: a 60 s window becomes 60000 ms for PEXPIRE.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(expire).count();
  if (ms <= 0) ms = 1;  // a window of its own even when none is configured
  auto n = redis->Do({"EVAL", kCountScript, "1", key, std::to_string(ms)});
  if (!n.ok()) return n.error();
  if (n->type != global::RedisReply::Type::Integer) return Error("limit: unexpected reply from redis");
  // The first count of a window always passes, so a limit of 0 still admits one request. With
  // limit 3, counts 1 to 3 pass and the fourth is refused with the remaining time.
  if (n->integer == 1 || n->integer <= limit) return {};
  // A failed read, or a negative remaining time, falls back to the refusal text that has no wait
  // in it.
  auto ttl = redis->Do({"PTTL", key});
  if (!ttl.ok() || ttl->type != global::RedisReply::Type::Integer || ttl->integer < 0)
    return Error("请求太过频繁，请稍后再试");
  return Error("请求太过频繁, 请 " + utils::FormatDuration(std::chrono::milliseconds(ttl->integer)) + " 秒后尝试");
}

LimitConfig DefaultLimit() {
  auto cfg = global::KVZ_CONFIG();
  LimitConfig l;
  l.GenerationKey = DefaultGenerationKey;
  l.CheckOrMark = DefaultCheckOrMark;
  l.Expire = cfg->System.LimitTimeIP;
  l.Limit = cfg->System.LimitCountIP;
  return l;
}

}  // namespace kvz::middleware
