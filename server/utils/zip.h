#pragma once
// Zip archives: extracting one into a directory and writing one from files.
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
Result<std::vector<std::string>> Unzip(const std::string& zip_file, const std::string& dst);

// Writes the archive (created or emptied) with one deflated entry per file,
// named by the file's path with every occurrence of old_form replaced by
// new_form, carrying the file's size, time and mode. The first failure,
// including one to finish the archive, is the result.
Status ZipFiles(const std::string& filename, const std::vector<std::string>& files,
                const std::string& old_form, const std::string& new_form);

}  // namespace kvz::utils
