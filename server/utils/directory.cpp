/*
 * Checks and creates directories. PathExists classifies a path through stat, and CreateDir uses it
 * to skip directories that exist, stopping at the first path that is a file or cannot be looked at
 * or created.
 */
#include "utils/directory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

#include "global/log.h"

namespace kvz::utils {

Result<bool> PathExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return Error("stat " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return true;
  return Error("存在同名文件");
}

Status CreateDir(const std::vector<std::string>& dirs) {
  for (const auto& dir : dirs) {
    auto exists = PathExists(dir);
    if (!exists) return exists.error();
    if (*exists) continue;
    global::KVZ_LOG().Debug("create directory" + dir);
    std::error_code ec;
    // Missing parents are made too, and failures come back through ec instead of an exception.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      Error err("mkdir " + dir + ": " + ec.message());
      global::KVZ_LOG().Error("create directory" + dir, {global::Field{" error:", err.text()}});
      return err;
    }
  }
  return Ok();
}

}  // namespace kvz::utils
