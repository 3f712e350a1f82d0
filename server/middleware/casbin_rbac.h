#pragma once
// Middleware 2, the access policy: the caller's role (subject), the request
// path without the router prefix (object) and the method (action) must be
// granted by a policy rule; "develop" mode lets everything through.
#include "core/http/context.h"

namespace kvz::middleware {

http::HandlerFunc CasbinHandler();
void CasbinHandle(http::Context& c);
// The decision alone: false when denied, with the denial written. Before
// the rules are first loaded it admits (the whole chain decides later).
bool CasbinHeaderCheck(http::Context& c);

}  // namespace kvz::middleware
