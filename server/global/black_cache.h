#pragma once
// BlackCache: the process-wide expiring cache of revoked tokens (empty
// markers keyed by the token text) and of the log-in failure counters (keyed
// by client address). Its default entry lifetime is jwt.expires-time.
#include <chrono>

#include "utils/cache/expiring_cache.h"

namespace kvz::global {

// The cache; it exists from process start (without a default lifetime) so
// that no caller ever meets a missing one.
utils::cache::Cache& BlackCache();

// Start-up: an empty cache with the given default lifetime.
void NewBlackCache(std::chrono::nanoseconds default_lifetime);

}  // namespace kvz::global
