#include "utils/atomic_file.h"

#include "utils/file_operations.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kvz::utils {

namespace {

// "." + the target's name + ".tmp-" + the six characters mkostemp fills in.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempSuffix = 6;

std::string TempTemplate(const std::string& target) {
  return DirName(target) + "/." + BaseName(target) + std::string(kTempInfix) + std::string(kTempSuffix, 'X');
}

bool IsTempName(std::string_view name, std::string_view target_base) {
  const size_t head = 1 + target_base.size() + kTempInfix.size();
  if (name.size() != head + kTempSuffix || name[0] != '.') return false;
  if (name.substr(1, target_base.size()) != target_base) return false;
  if (name.substr(1 + target_base.size(), kTempInfix.size()) != kTempInfix) return false;
  for (char c : name.substr(head))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

Status WriteInPlace(const std::string& path, std::string_view data, mode_t new_mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, new_mode);
  if (fd < 0) return SysError("open", path, errno);
  Status st = WriteAll(fd, data, path);
  if (st.ok() && ::fsync(fd) != 0 && errno != EINVAL) st = SysError("sync", path, errno);
  if (::close(fd) != 0 && st.ok()) st = SysError("close", path, errno);
  return st;
}

}  // namespace

std::string ResolveSymlinks(const std::string& path) {
  std::string cur = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(cur.c_str(), buf.data(), buf.size());
    if (n < 0) return cur;
    std::string target(buf.data(), static_cast<size_t>(n));
    if (!target.empty() && target[0] != '/') {
      std::string dir = DirName(cur);
      target = (dir == "/" ? "/" : dir + "/") + target;
    }
    cur = target;
  }
  return cur;  // a loop: let the open report it
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t new_mode) {
  const std::string target = ResolveSymlinks(path);

  struct stat old;
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(target, data, new_mode);
  mode_t mode = exists ? (old.st_mode & 07777) : new_mode;

  std::string tmpl = TempTemplate(target);
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    // No temporary file beside the target (a directory we may not write):
    // the file itself may still be writable.
    return WriteInPlace(target, data, new_mode);
  }
  const std::string tmp(name.data());
  // Held until the file has its final name, so that the clean-up at start
  // (another process, perhaps the successor of an in-place restart) never
  // takes a temporary file that is still being written for a stale one. A
  // descriptor of its own, read-only: closing it after the rename must not
  // look like one more write of the target to a watcher.
  int lock_fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock_fd >= 0) (void)::flock(lock_fd, LOCK_EX | LOCK_NB);
  auto give_up = [&](Status st) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    if (lock_fd >= 0) ::close(lock_fd);
    return st;
  };

  // The content is written while nobody but the owner may read it (or as
  // strictly as the target, when that is stricter): a write killed midway
  // leaves no readable copy of what the file holds (the configuration's
  // secrets). The target's own mode comes only just before the rename.
  if (::fchmod(fd, mode & 0600) != 0) return give_up(SysError("chmod", tmp, errno));
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Replacing the file would hand it to another owner: rewrite it instead.
      (void)give_up({});
      return WriteInPlace(target, data, new_mode);
    }
  }
  if (Status st = WriteAll(fd, data, tmp); !st.ok()) return give_up(st);
  if (::fsync(fd) != 0) return give_up(SysError("sync", tmp, errno));
  if ((mode & 07777) != (mode & 0600) && ::fchmod(fd, mode) != 0) return give_up(SysError("chmod", tmp, errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return give_up(SysError("close", tmp, errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    (void)give_up({});
    if (err == EBUSY || err == EXDEV || err == EPERM || err == EACCES || err == EROFS)
      return WriteInPlace(target, data, new_mode);  // a bind-mounted file cannot be renamed over
    return SysError("rename", target, err);
  }
  if (lock_fd >= 0) ::close(lock_fd);
  // Make the rename itself durable.
  int dfd = ::open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

int RemoveStaleTemporaries(const std::string& path) {
  const std::string target = ResolveSymlinks(path);
  const std::string dir = DirName(target), base = BaseName(target);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (!IsTempName(e->d_name, base)) continue;
    const std::string p = dir + "/" + e->d_name;
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only a regular file that no live writer holds.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(p.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

}  // namespace kvz::utils
