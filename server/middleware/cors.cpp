/*
 * Adds cross-origin headers to each response and passes control down the chain, except for a
 * preflight "OPTIONS" request, which is ended at once with 204. The Origin header is echoed back;
 * all other header texts are fixed.
 */
#include "middleware/cors.h"

namespace kvz::middleware {

void CorsHandle(http::Context& c) {
  std::string origin = c.GetHeader("Origin");
  // Without an Origin header no Allow-Origin header is sent, which leaves the four fixed
  // Access-Control- headers.
  if (!origin.empty()) c.Header("Access-Control-Allow-Origin", origin);
  c.Header("Access-Control-Allow-Headers",
           "Content-Type,AccessToken,X-CSRF-Token, Authorization, Token,X-Token,X-User-Id");
  c.Header("Access-Control-Allow-Methods", "POST, GET, OPTIONS,DELETE,PUT");
  c.Header("Access-Control-Expose-Headers",
           "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Content-Type, "
           "New-Token, New-Expires-At");
  c.Header("Access-Control-Allow-Credentials", "true");
  // AbortWithStatus stops the chain, so the route handler never runs for a preflight.
  if (c.Method() == "OPTIONS") return c.AbortWithStatus(204);
  c.Next();
}

// Fixed header texts: served on the I/O thread.
http::HandlerFunc Cors() { return http::NonBlocking(CorsHandle); }

}  // namespace kvz::middleware
