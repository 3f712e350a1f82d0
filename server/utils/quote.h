#pragma once
// A text in double quotes with a backslash escape for every double quote,
// backslash and non-printable byte, as error texts show values.
#include <string>
#include <string_view>

namespace kvz::utils {

std::string Quote(std::string_view s);

}  // namespace kvz::utils
