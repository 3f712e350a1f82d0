#pragma once
// Password hashes: bcrypt at cost 10. Hashing takes tens of milliseconds:
// never call it on an I/O thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::utils {

// A new "$2a$10$..." hash with a random salt; an error when no hash could
// be made (no hash text is ever empty).
Result<std::string> BcryptHash(std::string_view password);

// Whether the password matches the bcrypt hash ($2a$, $2b$ and $2y$ forms,
// any cost). Anything that is not a bcrypt hash matches nothing.
bool BcryptCheck(std::string_view password, std::string_view hash);

// How many password checks ran the hash so far in this process (a check
// refused before hashing does not count).
uint64_t BcryptChecksRun();

}  // namespace kvz::utils
