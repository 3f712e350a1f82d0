#pragma once
// Zip archives: extracting one into a directory and writing one from files.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/error.h"

namespace kvz::utils {

// Extracts every entry below dst, in archive order, and answers the target
// paths (directories included). An entry name holding ".." is refused with
// "<name> 文件名不合法", a symbolic-link entry with "<name> 是符号链接,不能解压";
// an absolute entry name lands below dst as well. Files get the entry's
// permission bits only (no setuid, setgid or sticky bit). On an error the
// list is empty; what was extracted before stays.
//
// Limits (0: none) bound what an archive may unpack to: the bytes actually
// written (counted while unpacking, whatever the entry headers claim), the
// number of entries, and the number of path elements of an entry name. An
// archive past one is refused with an error of kind kUnzipLimit and the
// file being written when it was hit is removed.
struct UnzipLimits {
  uint64_t max_bytes = 0;
  uint64_t max_entries = 0;
  uint64_t max_depth = 0;
};
inline constexpr const char* kUnzipLimit = "unzip-limit";
Result<std::vector<std::string>> Unzip(const std::string& zip_file, const std::string& dst,
                                       const UnzipLimits& limits = {});

// Writes the archive with one deflated entry per file, named by the file's
// path with every occurrence of old_form replaced by new_form, carrying the
// file's size, time and mode. The archive is written under a temporary name
// and renamed into place when complete: on any failure nothing is left at
// the name (an archive already there stays as it was). The first failure,
// including one to finish the archive, is the result.
Status ZipFiles(const std::string& filename, const std::vector<std::string>& files,
                const std::string& old_form, const std::string& new_form);

}  // namespace kvz::utils
