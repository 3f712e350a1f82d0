#pragma once
// A file that appears at its path whole or not at all: the bytes go to a
// temporary name beside the target and are renamed over it only once every
// write, the flush to disk and the close have succeeded. A write that fails
// (a full disk, a read-only file system) or an object dropped without
// Commit removes the temporary file, so nothing half-written is left at the
// target or beside it.
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "utils/error.h"

namespace kvz::utils {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file for target, with mode (before the umask);
  // the temporary name is "." + the target's name + ".part-" + a number, in
  // the target's directory.
  Status Open(const std::string& target, mode_t mode);
  Status Write(std::string_view data);
  // Flushes, closes and renames over the target (an existing file there is
  // replaced). On failure the temporary file is gone and the target is as
  // it was.
  Status Commit();
  // Closes and removes the temporary file; the target is untouched.
  void Discard();

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temp_; }
  int fd() const { return fd_; }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// Writes data as one staged file.
Status WriteFileWhole(const std::string& path, std::string_view data, mode_t mode);

}  // namespace kvz::utils
