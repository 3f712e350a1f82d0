/*
 * Reads storage facts by running df, lsblk and udevadm, and by calling the overview module's disk
 * I/O reader. The text output is turned into the storage records. Each get function runs its
 * program, returns the program's error when it cannot run or fails, and otherwise hands the output
 * to a parser here. Of the parsers only ParseDriveSize can fail; the others skip lines that do not
 * fit. Functions taking a disk name call CheckDriveName first, so no program runs on an unchecked
 * name, and they pass the name only as a "/dev/" path, so it never stands alone as an option.
 */
#include "modules/storage/service/storage_service.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "modules/overview/service/overview_service.h"
#include "modules/overview/service/parse.h"
#include "utils/process.h"

namespace kvz::storage::service {
namespace ov = overview::service;
using ov::Fields;
using ov::Lines;

namespace {
// True when p is a prefix of s; substr clamps to s, so a shorter s simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

std::optional<std::vector<model::StorageFileSystemInfo>> ParseDf(std::string_view output) {
  std::optional<std::vector<model::StorageFileSystemInfo>> out;
  auto lines = Lines(output);
  // Starts at 1 to skip df's header line.
  for (size_t i = 1; i < lines.size(); ++i) {
    auto f = Fields(lines[i]);
    // With -hT a full line has seven columns. A wrapped line, where a long source name sits alone
    // on its own line, is dropped here.
    if (f.size() < 7) continue;
    if (!out) out.emplace();
    // Columns are Filesystem Type Size Used Avail Use% Mounted. For example "/dev/vda ext4 252G
    // 21G 75G 9% /" gives name /dev/vda, mount point /, size 252G and used 21G.
    out->push_back({f[0], f[6], f[2], f[3]});
  }
  return out;
}

// Parses NAME,SERIAL,SIZE lines. A disk with no serial prints a blank column, so it has two
// fields.
std::vector<model::StorageDiskDriveInfo> ParseDrives(std::string_view output) {
  std::vector<model::StorageDiskDriveInfo> out;
  for (const auto& line : Lines(output)) {
    auto f = Fields(line);
    if (f.size() < 2) continue;
    model::StorageDiskDriveInfo d;
    d.name = f[0];
    // Two fields mean the serial was blank: "zram0   0B" gives serial "" and size "0B".
    if (f.size() == 2) {
      d.size = f[1];
    } else {
      d.serial = f[1];
      d.size = f[2];
    }
    d.device_file = "/dev/" + d.name;
    out.push_back(std::move(d));
  }
  return out;
}

// Reads SIZE,NAME output for one disk. The unit tests show Lines yields a trailing empty piece
// after a final newline, so "931.5G sda\n" passes the two-line check while empty output does not.
Result<model::StorageDiskDriveDetail> ParseDriveSize(std::string_view output, const std::string& name) {
  auto lines = Lines(output);
  if (lines.size() < 2) return Error(fmt::format("drive {} not found", name));
  auto f = Fields(lines[0]);
  if (f.size() < 2) return Error(fmt::format("drive {} not found", name));
  model::StorageDiskDriveDetail d;
  d.name = name;
  // device starts as lsblk's bare name, e.g. "vda". ApplyUdevProperties later replaces it when
  // udev reports DEVNAME.
  d.size = f[0];
  d.device = f[1];
  return d;
}

// Overwrites only the properties present, and a later line wins over an earlier one. Each prefix
// includes "=", so ID_SERIAL_SHORT never matches ID_SERIAL.
void ApplyUdevProperties(std::string_view output, model::StorageDiskDriveDetail& d) {
  for (const auto& line : Lines(output)) {
    if (StartsWith(line, "ID_MODEL=")) d.model = line.substr(9);
    else if (StartsWith(line, "ID_SERIAL=")) d.serial = line.substr(10);
    else if (StartsWith(line, "DEVNAME=")) d.device = line.substr(8);
  }
}

std::optional<std::vector<model::StoragePartitionInfo>> ParsePartitions(std::string_view output) {
  std::optional<std::vector<model::StoragePartitionInfo>> out;
  for (const auto& line : Lines(output)) {
    auto f = Fields(line);
    // A line missing any of the six columns is dropped, e.g. a partition with no file system or
    // mount point. A "disk" line is dropped too, so a disk formatted as a whole yields null.
    if (f.size() < 6 || f[3] == "disk") continue;
    if (!out) out.emplace();
    model::StoragePartitionInfo p;
    p.Name = f[0];
    p.Size = f[1];
    p.UUID = f[2];
    p.Type = f[3];
    p.FileSystem = f[4];
    p.MountPoint = f[5];
    out->push_back(std::move(p));
  }
  return out;
}

// Reads `df -h` columns Filesystem Size Used Avail. "/dev/sda1 511M 6.1M 505M 2% /boot/efi" gives
// used 6.1M and available 505M. Short output leaves p unchanged.
void ApplyDfUsage(std::string_view output, model::StoragePartitionInfo& p) {
  auto lines = Lines(output);
  if (lines.size() < 2) return;
  auto f = Fields(lines[1]);
  if (f.size() < 4) return;
  p.UsedSize = f[2];
  p.Available = f[3];
}

Status CheckDriveName(const std::string& name) {
  // A NUL byte gets its own error before the other checks run.
  if (auto st = utils::RefuseNul("disk name", name); !st.ok()) return st;
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  // Slashes are refused, so "../sda" or "/dev/sda" cannot walk out of /sys/class/block. "." and
  // ".." are refused outright.
  bool ok = !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), plain);
  // The entry itself is enough (the kernel's entries are symbolic links).
  struct stat st {};
  // HostPath places the lookup below the configured host root, which lets the tests supply their
  // own tree. Failing either check gives the same "not found" text.
  if (!ok || lstat(ov::HostPath("/sys/class/block/" + name).c_str(), &st) != 0)
    return Error(fmt::format("drive {} not found", name));
  return {};
}

Result<model::StorageFileSysListRes> getFileSystemInfo() {
  // tmpfs and devtmpfs are left out; a failing df (e.g. exit 1) fails the route with its status.
  auto out = utils::Output("df", {"-hT", "-x", "tmpfs", "-x", "devtmpfs"});
  if (!out.ok()) return out.error();
  return model::StorageFileSysListRes{ParseDf(*out)};
}

Result<model::StorageDiskDriveListRes> getDiskDrives() {
  // The column list matches what ParseDrives reads; -d lists whole disks only and -n drops the
  // header. Empty output gives [], not null.
  auto out = utils::Output("lsblk", {"-o", "NAME,SERIAL,SIZE", "-d", "-n", "-l", "--output=NAME,SERIAL,SIZE", "-t",
                                     "-e", "7"});
  if (!out.ok()) return out.error();
  return model::StorageDiskDriveListRes{ParseDrives(*out)};
}

Result<model::StorageDiskDriveDetail> getDriveDetail(const std::string& name) {
  auto ok = CheckDriveName(name);
  if (!ok.ok()) return ok.error();
  // SIZE,NAME is the order ParseDriveSize expects. A non-zero lsblk exit is returned as is, e.g.
  // "exit status 32".
  auto out = utils::Output("lsblk", {"-o", "SIZE,NAME", "-d", "-n", "-l", "--output=SIZE,NAME", "-t", "-e", "7",
                                     "/dev/" + name});
  if (!out.ok()) return out.error();
  auto d = ParseDriveSize(*out, name);
  if (!d.ok()) return d.error();
  // Runs only once lsblk has found the disk. A missing udevadm fails the whole detail.
  auto udev = utils::Output("udevadm", {"info", "--query=property", "--name=/dev/" + name});
  if (!udev.ok()) return udev.error();
  ApplyUdevProperties(*udev, *d);
  return d;
}

Result<model::StorageGetDiskPartitionRes> getPartitions(const std::string& name) {
  auto ok = CheckDriveName(name);
  if (!ok.ok()) return ok.error();
  // Without -d lsblk also prints the disk's own line, which ParsePartitions skips.
  auto out = utils::Output("lsblk", {"-o", "NAME,SIZE,UUID,TYPE,FSTYPE,MOUNTPOINT", "-n", "-l",
                                     "--output=NAME,SIZE,UUID,TYPE,FSTYPE,MOUNTPOINT", "/dev/" + name});
  if (!out.ok()) return out.error();
  model::StorageGetDiskPartitionRes res{ParsePartitions(*out)};
  // With no partition df never runs.
  if (!res.list) return res;
  for (auto& p : *res.list) {
    // One mount point that df cannot read leaves that partition's usage
    // empty instead of failing the whole list; a marker such as "[SWAP]" is
    // no path and is not asked at all. A df that cannot run still fails.
    if (p.MountPoint.empty() || p.MountPoint.front() != '/') continue;
    auto df = utils::Output("df", {"-h", p.MountPoint});
    if (!df.ok()) {
      // A df that ran and exited with a failure, such as exit status 1 on an unreachable mount, is
      // skipped. A df that is not installed returns its error.
      if (df.error().is(utils::kExecExit)) continue;
      return df.error();
    }
    ApplyDfUsage(*df, p);
  }
  return res;
}

// Stamps the reply with the current time and copies the two rates from the overview reading; its
// error, such as a missing iostat, passes through.
Result<model::StorageDiskUsage> StorageService::StorageGetDiskUsage() const {
  auto r = ov::getDiskIOStats();
  if (!r.ok()) return r.error();
  return model::StorageDiskUsage{Time::Now(), {r->read_rate, r->write_rate}};
}

// Function-local static: one service built on the first call.
StorageService& StorageServiceApp() {
  static StorageService s;
  return s;
}

}  // namespace kvz::storage::service
