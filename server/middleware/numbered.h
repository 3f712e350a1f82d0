#pragma once
// The middlewares of this library by their number in a route group's
// middleware set: 1 token check, 2 access policy, 3 database status,
// 4 cross-origin headers, 7 HTTPS redirect. Start-up hands each to the
// route-group registry (router::RegisterMiddleware) before any group is made.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/http/context.h"

namespace kvz::middleware {

using MiddlewareMaker = http::HandlerFunc (*)();

std::vector<std::pair<uint16_t, MiddlewareMaker>> AuthMiddlewares();

}  // namespace kvz::middleware
