#pragma once
// Middleware 5: a fixed-window request limit per client address, counted
// in Redis.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/http/context.h"
#include "utils/error.h"

namespace kvz::middleware {

struct LimitConfig {
  // Makes the counter's key for a request.
  std::function<std::string(http::Context&)> GenerationKey;
  // Counts the request; an error refuses it with the error's text.
  std::function<Status(const std::string& key, int64_t expire, int64_t limit)> CheckOrMark;
  int64_t Expire = 0;  // window, seconds
  int64_t Limit = 0;   // requests per window

  http::HandlerFunc LimitWithTime() const;
};

// "KVZ_Limit" followed by the client address.
std::string DefaultGenerationKey(http::Context& c);
// Passes everything without a Redis client; otherwise SetLimitWithTime,
// logging a refusal as "limit".
Status DefaultCheckOrMark(const std::string& key, int64_t expire, int64_t limit);
// Counts one request of the key's window and decides. The count and the
// window's expiry are set in one atomic step, so concurrent requests never
// pass the limit and no counter lives without its expiry. Each window
// admits `limit` requests (at least one).
Status SetLimitWithTime(const std::string& key, int64_t limit, std::chrono::seconds expire);

// The defaults with system.iplimit-time and system.iplimit-count read now.
LimitConfig DefaultLimit();

}  // namespace kvz::middleware
