#pragma once
// The storage module's reads: disk throughput, mounted file systems,
// whole disks, a disk's details and its partitions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/storage/model/storage.h"
#include "utils/error.h"

namespace kvz::storage::service {

// Parsers of the programs' output.
std::optional<std::vector<model::StorageFileSystemInfo>> ParseDf(std::string_view output);
std::vector<model::StorageDiskDriveInfo> ParseDrives(std::string_view output);
// The lsblk part of a drive's detail; "drive %s not found" when it names none.
Result<model::StorageDiskDriveDetail> ParseDriveSize(std::string_view output, const std::string& name);
void ApplyUdevProperties(std::string_view output, model::StorageDiskDriveDetail& d);
std::optional<std::vector<model::StoragePartitionInfo>> ParsePartitions(std::string_view output);
// Used and available space from `df -h <mount point>`.
void ApplyDfUsage(std::string_view output, model::StoragePartitionInfo& p);

// A disk name may hold only letters, digits, ".", "_" and "-", and must name
// a block device of this host (an entry of /sys/class/block, read below the
// host root); anything else is "drive %s not found" (a name holding a NUL
// byte: "disk name holds a NUL byte"). Checked before a name becomes part
// of a /dev/ path.
Status CheckDriveName(const std::string& name);

Result<model::StorageFileSysListRes> getFileSystemInfo();
Result<model::StorageDiskDriveListRes> getDiskDrives();
Result<model::StorageDiskDriveDetail> getDriveDetail(const std::string& name);
Result<model::StorageGetDiskPartitionRes> getPartitions(const std::string& name);

class StorageService {
 public:
  Result<model::StorageDiskUsage> StorageGetDiskUsage() const;
};

StorageService& StorageServiceApp();

}  // namespace kvz::storage::service
