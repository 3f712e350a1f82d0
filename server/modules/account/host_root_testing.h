/*
 * Gives each test a private directory under /tmp into which overview::service's host paths
 * resolve, so host files can be planted and read back under the same absolute names the service
 * uses. The constructor points the host root at the directory, and the destructor resets the root
 * and deletes the tree. Two HostRoot objects must not live at once, because the first one
 * destroyed resets the root for both.
 */
#pragma once
// A temporary host root for the account tests: files written below it, the
// module's host paths pointed at it while the object lives.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modules/overview/service/overview_service.h"

namespace kvz::account::testing {

class HostRoot {
 public:
  HostRoot() {
    char tmpl[] = "/tmp/kvz-account-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    overview::service::SetHostRoot(dir_);
  }
  ~HostRoot() {
    overview::service::SetHostRoot("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  HostRoot(const HostRoot&) = delete;
  HostRoot& operator=(const HostRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // The absolute path is appended as it is, e.g. a dir_ of "/tmp/kvz-account-ab12cd" and
  // "/etc/shadow" give "/tmp/kvz-account-ab12cd/etc/shadow".
  std::string Path(const std::string& absolute) const { return dir_ + absolute; }
  void Write(const std::string& absolute, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(absolute)).parent_path());
    std::ofstream(Path(absolute), std::ios::binary) << text;
  }
  std::string Read(const std::string& absolute) const {
    std::ifstream in(Path(absolute), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Mkdir(const std::string& absolute, mode_t mode = 0755) const {
    // The mode applies only to the last directory; parents made on the way keep the default mode.
    std::filesystem::create_directories(Path(absolute));
    ::chmod(Path(absolute).c_str(), mode);
  }

 private:
  std::string dir_;
};

}  // namespace kvz::account::testing
