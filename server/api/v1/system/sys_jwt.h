#pragma once
// JwtApi: the log-out route, which revokes the presented token.
#include "core/http/context.h"

namespace kvz::v1::system {

struct JwtApi {
  void JsonInBlacklist(http::Context& c);
};

}  // namespace kvz::v1::system
