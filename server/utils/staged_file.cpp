/*
 * Implements StagedFile. Open creates an exclusive temporary file beside the target, Write pushes
 * every byte out and retries interrupted writes, Commit syncs, closes and renames it into place,
 * and Discard closes and deletes whatever is still staged. fd_ and temp_ together are the state: a
 * non-empty temp_ is a file to remove, and fd_ >= 0 means it is still writable. WriteFileWhole
 * chains Open, Write and Commit, and the destructor discards on any early return.
 */
#include "utils/staged_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "utils/file_operations.h"

namespace kvz::utils {

namespace {

std::string TempBeside(const std::string& target) {
  // The pid plus this counter keeps names distinct across threads and processes, and O_EXCL in
  // Open catches any leftover file with the same name.
  static std::atomic<uint64_t> counter{0};
  auto slash = target.rfind('/');
  // For "conf/app.yaml" this gives "conf/.app.yaml.part-<pid>-<n>"; a bare name stays in the
  // current directory.
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

StagedFile::~StagedFile() { Discard(); }

Status StagedFile::Open(const std::string& target, mode_t mode) {
  Discard();
  target_ = target;
  // Up to 100 names are tried, moving on only while the name already exists; any other error stops
  // the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TempBeside(target);
    // O_NOFOLLOW refuses a symlink placed at the temporary name.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ >= 0) return Ok();
    if (errno != EEXIST) break;
  }
  int e = errno;
  temp_.clear();
  // The error names the file the caller asked for: the temporary name is
  // an implementation detail.
  return SysError("open", target, e);
}

Status StagedFile::Write(std::string_view data) {
  // Calling Write after a failed write or after Commit reports EBADF, since both leave fd_ at -1.
  if (fd_ < 0) return SysError("write", target_, EBADF);
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      // A failed write discards at once, so a later Commit also fails instead of publishing a
      // short file.
      Discard();
      return SysError("write", target_, e);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Status StagedFile::Commit() {
  if (fd_ < 0) return SysError("write", target_, EBADF);
  int e = 0;
  const char* op = "sync";
  // An fsync error is kept ahead of a close error, and close still runs so the descriptor is
  // released.
  if (::fsync(fd_) != 0) e = errno;
  // A full disk may show only here, on file systems that write back late.
  if (::close(fd_) != 0 && e == 0) {
    e = errno;
    op = "close";
  }
  fd_ = -1;
  // The rename happens only when sync and close succeeded, and a rename within one directory
  // replaces the target in a single step.
  if (e == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    e = errno;
    op = "rename";
  }
  if (e != 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return SysError(op, target_, e);
  }
  temp_.clear();
  return Ok();
}

void StagedFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status WriteFileWhole(const std::string& path, std::string_view data, mode_t mode) {
  StagedFile f;
  // Each step's error is returned as is, and the destructor of f removes the temporary file.
  if (auto st = f.Open(path, mode); !st.ok()) return st;
  if (auto st = f.Write(data); !st.ok()) return st;
  return f.Commit();
}

}  // namespace kvz::utils
