#pragma once
// Middleware 1, the token check: admits a request only with a usable token
// in x-token, leaves its claims under "claims" and hands out a fresh token
// (headers new-token and new-expires-at) when the current one is within its
// buffer time of expiry.
#include "core/http/context.h"

namespace kvz::middleware {

http::HandlerFunc JWTAuth();
void JWTAuthHandle(http::Context& c);
// The token's own checks (present, not revoked, verified) without the
// refresh: false when refused, with the refusal written.
bool JWTHeaderCheck(http::Context& c);

}  // namespace kvz::middleware
