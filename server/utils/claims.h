#pragma once
// The caller's claims as handlers see them: the claims the token check left
// in the request under "claims", else those of the request's x-token header.
#include <optional>

#include "model/system/request/jwt.h"
#include "utils/error.h"

namespace kvz::http {
class Context;
}

namespace kvz::utils {

// The key under which the token check stores the claims.
inline constexpr const char* kClaimsKey = "claims";

// Parses the request's x-token header with a fresh helper.
Result<request::CustomClaims> GetClaims(const http::Context& c);

// Each answers from the stored claims, else from the header; when neither
// gives claims it logs one error line and answers the empty value.
uint64_t GetUserID(const http::Context& c);
Uuid GetUserUuid(const http::Context& c);
uint64_t GetUserAuthorityId(const http::Context& c);
std::optional<request::CustomClaims> GetUserInfo(const http::Context& c);

}  // namespace kvz::utils
