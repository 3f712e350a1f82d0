#pragma once
// JwtApi: the log-out route, which revokes the presented token.
#include "core/http/context.h"
#include "core/typed/reply.h"

namespace kvz::v1::system {

struct JwtApi {
  typed::Message JsonInBlacklist(http::Context& c);
};

}  // namespace kvz::v1::system
