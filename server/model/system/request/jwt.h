#pragma once
// The token payload. The identity fields lie at the top level of the
// payload under their own names, then BufferTime, then the registered
// claims of the JWT standard ("iss", "sub", "aud", "exp", "nbf", "iat",
// "jti"), each left out when empty. The payload codec is utils::JWT's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/uuid.h"

namespace kvz::request {

struct BaseClaims {
  Uuid UUID;
  uint64_t ID = 0;
  std::string Username;
  std::string NickName;
  uint64_t AuthorityId = 0;

  friend bool operator==(const BaseClaims&, const BaseClaims&) = default;
};

// The registered claims; times are whole seconds since the Unix epoch.
struct RegisteredClaims {
  std::string Issuer;                 // iss
  std::string Subject;                // sub
  std::vector<std::string> Audience;  // aud
  std::optional<int64_t> ExpiresAt;   // exp
  std::optional<int64_t> NotBefore;   // nbf
  std::optional<int64_t> IssuedAt;    // iat
  std::string ID;                     // jti

  friend bool operator==(const RegisteredClaims&, const RegisteredClaims&) = default;
};

struct CustomClaims : BaseClaims {
  int64_t BufferTime = 0;  // seconds before expiry within which the token is refreshed
  RegisteredClaims Registered;

  const BaseClaims& Base() const { return *this; }
  BaseClaims& Base() { return *this; }

  friend bool operator==(const CustomClaims&, const CustomClaims&) = default;
};

}  // namespace kvz::request
