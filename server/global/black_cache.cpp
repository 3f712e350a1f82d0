/*
 * Holds the process-wide cache as a function-local static and resets it at start-up.
 */
#include "global/black_cache.h"

namespace kvz::global {

utils::cache::Cache& BlackCache() {
  static utils::cache::Cache cache;
  return cache;
}

void NewBlackCache(std::chrono::nanoseconds default_lifetime) {
  BlackCache().Reset(default_lifetime);
}

}  // namespace kvz::global
