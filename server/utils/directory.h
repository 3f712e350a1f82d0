#pragma once
// Directory checks.
#include <string>

#include "utils/error.h"

namespace kvz::utils {

// Whether the path names an existing directory. A missing path is false
// without error; an entry that is not a directory is false with the error
// "存在同名文件"; any other failure to look is that failure.
Result<bool> PathExists(const std::string& path);

}  // namespace kvz::utils
