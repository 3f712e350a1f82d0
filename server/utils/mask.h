#pragma once
// Masking of secrets in request and response bodies before they are
// recorded or mailed.
#include <string>
#include <string_view>

namespace kvz::utils {

inline constexpr std::string_view kSecretMask = "******";

// Whether a JSON member with this key holds a secret: the key, ignoring
// case, contains "password" or "secret", ends in "key", or is "sk".
bool IsSecretKey(std::string_view key);

// When body is a JSON text, returns it with the value of every secret
// member (at any depth, arrays included) replaced by kSecretMask; any other
// text is returned unchanged.
std::string MaskSecrets(std::string_view body);

}  // namespace kvz::utils
