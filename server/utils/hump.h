#pragma once
// Dash-separated names to lower camel case (code generator).
#include <string>
#include <string_view>

namespace kvz::utils {

// "sys-user-info" -> "sysUserInfo", "a-b-c" -> "aBC": the first part stays
// as it is; in every later part each word starts with a capital.
std::string MaheHump(std::string_view s);

}  // namespace kvz::utils
