#pragma once
// Middleware 4, cross-origin headers on every request; a preflight
// ("OPTIONS") is answered with 204 and no body.
#include "core/http/context.h"

namespace kvz::middleware {

http::HandlerFunc Cors();
void CorsHandle(http::Context& c);

}  // namespace kvz::middleware
