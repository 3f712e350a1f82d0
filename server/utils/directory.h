#pragma once
// Directory checks.
#include <string>
#include <vector>

#include "utils/error.h"

namespace kvz::utils {

// Whether the path names an existing directory. A missing path is false
// without error; an entry that is not a directory is false with the error
// "存在同名文件"; any other failure to look is that failure.
Result<bool> PathExists(const std::string& path);

// Creates each missing directory, with its parents (0777 before the
// process's file-creation mask), in order; an entry in the way, a failure to
// look or to create ends the call with that error.
Status CreateDir(const std::vector<std::string>& dirs);

}  // namespace kvz::utils
