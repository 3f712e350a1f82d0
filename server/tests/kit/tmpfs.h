#pragma once
// A small tmpfs that a test mounts over a fresh directory: a disk that fills
// up after a given number of bytes, or a read-only one. Mounting needs
// CAP_SYS_ADMIN (the tests run as root); where it is refused, mounted() is
// false and why() says so, for the test to skip with.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>

namespace kvz::testkit {

class SmallDisk {
 public:
  // size_kib kibibytes, mounted at path (created when missing); read_only
  // mounts it read-only.
  explicit SmallDisk(std::string path, unsigned size_kib, bool read_only = false) : path_(std::move(path)) {
    (void)::mkdir(path_.c_str(), 0755);
    std::string opts = "size=" + std::to_string(size_kib) + "k,mode=0755";
    unsigned long flags = read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", path_.c_str(), "tmpfs", flags, opts.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = "cannot mount a tmpfs at " + path_ + ": " + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace kvz::testkit
