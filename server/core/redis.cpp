/*
 * Builds a Redis client from the configured address, password and database number, and pings it.
 * The client is published with SetRedis only when the ping succeeds; on failure the error is
 * logged and the global is left as it was.
 */
#include "core/redis.h"

#include <memory>

#include "config/config.h"
#include "global/config.h"
#include "global/log.h"
#include "global/redis.h"

namespace kvz::core {

void Redis() {
  auto cfg = global::KVZ_CONFIG();
  auto client = std::make_shared<global::RedisClient>(cfg->Redis.Addr, cfg->Redis.Password, cfg->Redis.DB);
  auto pong = client->Ping();
  if (!pong.ok()) {
    global::KVZ_LOG().Error("redis connect ping failed, err:", {global::Err(pong.error())});
    return;
  }
  global::KVZ_LOG().Info("redis connect ping response:", {global::String("pong", *pong)});
  global::SetRedis(std::move(client));
}

}  // namespace kvz::core
