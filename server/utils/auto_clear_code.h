#pragma once
// Removal of one generated line from a source file (code-generator roll-back).
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::utils {

// Removes the first line of the file that equals code once its surrounding
// white space is dropped, together with its line break. Only lines ending in
// a line break count. No such line: "未找到内容", and the file is untouched.
Status AutoClearCode(const std::string& path, std::string_view code);

}  // namespace kvz::utils
