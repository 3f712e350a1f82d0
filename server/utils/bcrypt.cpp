#include "utils/bcrypt.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <crypt.h>

namespace kvz::utils {
namespace {

constexpr int kCost = 10;

// Constant-time comparison of two texts of the same length.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool IsBcrypt(std::string_view hash) {
  return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
         (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$';
}

}  // namespace

Result<std::string> BcryptHash(std::string_view password) {
  // crypt reads a C string: a NUL inside would silently shorten the password.
  if (password.find('\0') != std::string_view::npos) return Error("bcrypt: password holds a NUL byte");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2a$", kCost, nullptr, 0, salt, sizeof salt))
    return Error(std::string("bcrypt: making a salt failed: ") + std::strerror(errno));
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* out = crypt_rn(pw.c_str(), salt, data.get(), sizeof(crypt_data));
  if (!out || out[0] == '*' || !IsBcrypt(out))
    return Error(std::string("bcrypt: hashing failed: ") + std::strerror(errno));
  return std::string(out);
}

bool BcryptCheck(std::string_view password, std::string_view hash) {
  if (!IsBcrypt(hash) || password.find('\0') != std::string_view::npos) return false;
  auto data = std::make_unique<crypt_data>();
  std::string pw(password), setting(hash);
  const char* out = crypt_rn(pw.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (!out || out[0] == '*') return false;
  return SameText(out, hash);
}

}  // namespace kvz::utils
