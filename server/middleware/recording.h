#pragma once
// The observing middlewares by their number in a route group's middleware
// set: 5 per-address rate limit, 6 error mail, 8 JSON request log,
// 9 operation record. Start-up hands them to the route-group registry with
// the others before any group is made.
#include <cstdint>
#include <utility>
#include <vector>

#include "middleware/numbered.h"

namespace kvz::middleware {

std::vector<std::pair<uint16_t, MiddlewareMaker>> RecordingMiddlewares();

}  // namespace kvz::middleware
