#pragma once
// Masking of secrets in request and response bodies before they are
// recorded or mailed.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvz::utils {

inline constexpr std::string_view kSecretMask = "******";

// A JSON text that holds a secret and nests deeper than this is recorded as
// kSecretMask alone: no record the server reads comes near it, and writing
// such a tree out again would only spend stack on a hostile body.
inline constexpr size_t kMaskMaxDepth = 512;

// Whether a JSON member with this key holds a secret: the key, ignoring
// case, contains "password" or "secret", ends in "key", or is "sk".
bool IsSecretKey(std::string_view key);

// When body is a JSON text, returns it with the value of every secret
// member (at any depth, arrays included) replaced by kSecretMask; any other
// text is returned unchanged. Any nesting is safe to pass in.
std::string MaskSecrets(std::string_view body);

}  // namespace kvz::utils
