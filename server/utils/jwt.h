#pragma once
// Signed tokens: HS256 over jwt.signing-key in the compact three-part form.
// Every caller makes a fresh helper (NewJWT) per use, so a changed key takes
// effect at once for all later signing and parsing.
#include <chrono>
#include <string>
#include <string_view>

#include "model/system/request/jwt.h"
#include "utils/error.h"

namespace kvz::config {
struct JWT;
}

namespace kvz::utils {

// The four parse failures; compare with IsTokenError or Error::is(kind).
inline constexpr const char* kTokenExpired = "TokenExpired";
inline constexpr const char* kTokenNotValidYet = "TokenNotValidYet";
inline constexpr const char* kTokenMalformed = "TokenMalformed";
inline constexpr const char* kTokenInvalid = "TokenInvalid";

Error TokenExpired();      // "Token is expired"
Error TokenNotValidYet();  // "Token not active yet"
Error TokenMalformed();    // "That's not even a token"
Error TokenInvalid();      // "Couldn't handle this token:"

class JWT {
 public:
  using Clock = std::chrono::system_clock;

  explicit JWT(std::string signing_key) : key_(std::move(signing_key)) {}

  // Claims of a new token from the live jwt section, at the current time.
  request::CustomClaims CreateClaims(const request::BaseClaims& base) const;
  // The same from a given section and time.
  static request::CustomClaims CreateClaims(const request::BaseClaims& base, const config::JWT& jwt,
                                            Clock::time_point now);

  // The signed token of the claims. An empty signing key signs nothing.
  Result<std::string> CreateToken(const request::CustomClaims& claims) const;
  // CreateToken, run once for all concurrent callers passing the same old
  // token; they all receive that one call's token (or error). signed_here,
  // when given, tells whether these claims were the ones signed.
  Result<std::string> CreateTokenByOldToken(const std::string& old_token, const request::CustomClaims& claims,
                                            bool* signed_here = nullptr) const;

  // The verified claims, or one of the four errors: malformed first, then
  // expired, not yet valid, and anything else invalid.
  Result<request::CustomClaims> ParseToken(std::string_view token) const;
  Result<request::CustomClaims> ParseToken(std::string_view token, Clock::time_point now) const;

 private:
  std::string key_;
};

// The one text of a token that every text verifying to the same token maps
// to: the signature segment decoded and encoded again, so that its padding
// and the spare low bits of its last character (which decoding ignores) no
// longer tell texts apart. Header and payload stay as sent: they are signed
// as text, so any change there fails the signature. A text that is no
// three-part token comes back unchanged.
std::string CanonicalToken(std::string_view token);

// floor(t + d) in Unix seconds (expiry times are whole seconds).
int64_t UnixSecondsAfter(JWT::Clock::time_point t, std::chrono::nanoseconds d);

// A helper with the signing key of the live configuration.
JWT NewJWT();

// Logs a warning when jwt.signing-key is empty (no token can then be signed
// or accepted); start-up calls it once.
void WarnIfNoSigningKey();

// Payload codec, exposed for the tests.
std::string EncodeClaims(const request::CustomClaims& claims);
Result<request::CustomClaims> DecodeClaims(std::string_view json);

// base64url without padding.
std::string Base64UrlEncode(std::string_view bytes);
Result<std::string> Base64UrlDecode(std::string_view text);

}  // namespace kvz::utils
