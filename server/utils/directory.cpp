#include "utils/directory.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

}  // namespace kvz::utils
