/*
 * Declares the request and reply records of the storage routes and, through KVZ_RECORD, the fields
 * each one exposes to the record layer. Requests carry a disk name. Replies hold strings taken
 * from program output, so a size such as "931.5G" stays text. An optional list serializes as null
 * when it is unset, while a plain vector serializes as [].
 */
#pragma once
// Request and reply records of the storage module.
#include <optional>
#include <string>
#include <vector>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::storage::model {

// Both requests carry the disk name that CheckDriveName vets before it becomes part of a /dev/
// path.
struct StorageDiskDriveDetailReq {
  std::string Name;
};
struct StorageGetDiskPartitionReq {
  std::string Name;
};

// Filled from the overview module's disk I/O reading; the HTTP test shows each rate as a sum over
// the devices.
struct StorageDiskRate {
  double read_rate = 0;
  double write_rate = 0;
};
struct StorageDiskUsage {
  kvz::Time now;
  StorageDiskRate rate;
};

struct StorageFileSystemInfo {
  std::string name, mount_point, size, used;
};
struct StorageFileSysListRes {
  std::optional<std::vector<StorageFileSystemInfo>> list;  // null when no line qualifies
};

struct StorageDiskDriveInfo {
  std::string name, serial, size, device_file;
};
struct StorageDiskDriveListRes {
  std::vector<StorageDiskDriveInfo> list;  // [] when there is none
};

struct StorageDiskDriveDetail {
  std::string name, model, serial, size, device;
};

// Name through MountPoint come from lsblk. UsedSize and Available come from df later and stay
// empty when df is not asked or cannot read the mount point.
struct StoragePartitionInfo {
  std::string Name, Size, UUID, Type, FileSystem, MountPoint, UsedSize, Available;
};
struct StorageGetDiskPartitionRes {
  std::optional<std::vector<StoragePartitionInfo>> list;  // null when no line qualifies
};

}  // namespace kvz::storage::model

// Shorthand for a field of a record in this namespace; it is undefined again after the last
// record.
#define KVZ_ST(T, m) KVZ_FIELD(kvz::storage::model::T, m)
// key("name") sets the JSON key. required() rejects a missing, null or empty name with the "failed
// on the 'required' tag" text the HTTP test expects; that test also gets an answer for the key
// "Name".
KVZ_RECORD(kvz::storage::model::StorageDiskDriveDetailReq, KVZ_ST(StorageDiskDriveDetailReq, Name).key("name").required());
KVZ_RECORD(kvz::storage::model::StorageGetDiskPartitionReq, KVZ_ST(StorageGetDiskPartitionReq, Name).key("name").required());
KVZ_RECORD(kvz::storage::model::StorageDiskRate, KVZ_ST(StorageDiskRate, read_rate), KVZ_ST(StorageDiskRate, write_rate));
// embedded() flattens the two rate fields into the usage object, so the reply's keys are now,
// read_rate and write_rate, in that order.
KVZ_RECORD(kvz::storage::model::StorageDiskUsage, KVZ_ST(StorageDiskUsage, now), KVZ_ST(StorageDiskUsage, rate).embedded());
// Without key() the JSON keys are the member names, e.g. "mount_point", as the HTTP replies show.
KVZ_RECORD(kvz::storage::model::StorageFileSystemInfo, KVZ_ST(StorageFileSystemInfo, name),
           KVZ_ST(StorageFileSystemInfo, mount_point), KVZ_ST(StorageFileSystemInfo, size),
           KVZ_ST(StorageFileSystemInfo, used));
KVZ_RECORD(kvz::storage::model::StorageFileSysListRes, KVZ_ST(StorageFileSysListRes, list));
KVZ_RECORD(kvz::storage::model::StorageDiskDriveInfo, KVZ_ST(StorageDiskDriveInfo, name),
           KVZ_ST(StorageDiskDriveInfo, serial), KVZ_ST(StorageDiskDriveInfo, size),
           KVZ_ST(StorageDiskDriveInfo, device_file));
KVZ_RECORD(kvz::storage::model::StorageDiskDriveListRes, KVZ_ST(StorageDiskDriveListRes, list));
KVZ_RECORD(kvz::storage::model::StorageDiskDriveDetail, KVZ_ST(StorageDiskDriveDetail, name),
           KVZ_ST(StorageDiskDriveDetail, model), KVZ_ST(StorageDiskDriveDetail, serial),
           KVZ_ST(StorageDiskDriveDetail, size), KVZ_ST(StorageDiskDriveDetail, device));
// The member names here are capitalized, so the JSON keys are too, e.g. "Name" and "UsedSize".
KVZ_RECORD(kvz::storage::model::StoragePartitionInfo, KVZ_ST(StoragePartitionInfo, Name),
           KVZ_ST(StoragePartitionInfo, Size), KVZ_ST(StoragePartitionInfo, UUID), KVZ_ST(StoragePartitionInfo, Type),
           KVZ_ST(StoragePartitionInfo, FileSystem), KVZ_ST(StoragePartitionInfo, MountPoint),
           KVZ_ST(StoragePartitionInfo, UsedSize), KVZ_ST(StoragePartitionInfo, Available));
KVZ_RECORD(kvz::storage::model::StorageGetDiskPartitionRes, KVZ_ST(StorageGetDiskPartitionRes, list));
#undef KVZ_ST
