#pragma once
// JwtService: revoked tokens (rows of jwt_blacklists, mirrored in
// BlackCache, which is the only place the token check asks) and, in
// single-login mode, the newest token of each user in Redis under the
// user's name.
#include <string>

#include "utils/error.h"

namespace kvz::model::system {
struct JwtBlacklist;
}

namespace kvz::system {

// Error kind of GetRedisJWT when Redis holds nothing under the name.
inline constexpr const char* kRedisNil = "redis: nil";

class JwtService {
 public:
  // Inserts the row; only when that succeeds, puts the token into
  // BlackCache with the default lifetime. The insert's error.
  Status JsonInBlacklist(model::system::JwtBlacklist& jwt_list) const;
  // Whether BlackCache holds the token, unexpired, in whichever text it was
  // revoked (see CanonicalToken); never reads the table.
  bool IsBlacklist(const std::string& jwt) const;
  // The token Redis holds for the user name.
  Result<std::string> GetRedisJWT(const std::string& user_name) const;
  // Stores the token under the user name, expiring after jwt.expires-time.
  Status SetRedisJWT(const std::string& jwt, const std::string& user_name) const;
};

inline const JwtService JwtServiceApp{};

// Start-up: every stored revoked token into BlackCache.
void LoadAll();

}  // namespace kvz::system
