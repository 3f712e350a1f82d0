/*
 * Declares the example area's records and registers their fields with KVZ_RECORD. The registration
 * sets JSON keys, column names and SQL comments, marks the base model as embedded, and keeps some
 * fields out of the columns. A file record holds its chunks as a nested vector marked nocolumn, so
 * the list is not a column of the file. A customer likewise carries a SysUser value that is not a
 * column, next to its SysUserID and SysUserAuthorityID columns.
 */
#pragma once
// The example records: chunked uploads, uploaded files and customers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "global/model.h"
#include "model/system/identity.h"

namespace kvz::model::example {

struct ExaFileChunk {
  global::KVZ_MODEL Model;
  uint64_t ExaFileID = 0;
  int64_t FileChunkNumber = 0;
  std::string FileChunkPath;
};

struct ExaFile {
  global::KVZ_MODEL Model;
  std::string FileName;
  std::string FileMd5;
  std::string FilePath;
  // This list is not stored as a column, because it is registered as nocolumn below.
  std::vector<example::ExaFileChunk> ExaFileChunk;
  int64_t ChunkTotal = 0;
  bool IsFinish = false;
};

struct ExaFileUploadAndDownload {
  global::KVZ_MODEL Model;
  std::string Name;
  std::string Url;
  std::string Tag;
  std::string Key;
  // Gives the table name this record maps to explicitly.
  static constexpr std::string_view TableName() { return "exa_file_upload_and_downloads"; }
};

struct ExaCustomer {
  global::KVZ_MODEL Model;
  std::string CustomerName;
  std::string CustomerPhoneData;
  uint64_t SysUserID = 0;
  uint64_t SysUserAuthorityID = 0;
  // The full user record travels with the customer, but it is nocolumn, so only the two id fields
  // are stored as columns.
  system::SysUser SysUser;
};

}  // namespace kvz::model::example

// Shorthand for the namespace used in the registrations below. It is undefined again at the end,
// so the macro does not leak into files that include this header.
#define KVZ_E kvz::model::example

KVZ_RECORD(KVZ_E::ExaFileChunk,
  KVZ_FIELD(KVZ_E::ExaFileChunk, Model).embedded(),
  KVZ_FIELD(KVZ_E::ExaFileChunk, ExaFileID).column("exa_file_id"),
  KVZ_FIELD(KVZ_E::ExaFileChunk, FileChunkNumber),
  KVZ_FIELD(KVZ_E::ExaFileChunk, FileChunkPath));

KVZ_RECORD(KVZ_E::ExaFile,
  KVZ_FIELD(KVZ_E::ExaFile, Model).embedded(),
  KVZ_FIELD(KVZ_E::ExaFile, FileName),
  KVZ_FIELD(KVZ_E::ExaFile, FileMd5),
  KVZ_FIELD(KVZ_E::ExaFile, FilePath),
  KVZ_FIELD(KVZ_E::ExaFile, ExaFileChunk).nocolumn(),
  KVZ_FIELD(KVZ_E::ExaFile, ChunkTotal),
  KVZ_FIELD(KVZ_E::ExaFile, IsFinish));

KVZ_RECORD(KVZ_E::ExaFileUploadAndDownload,
  KVZ_FIELD(KVZ_E::ExaFileUploadAndDownload, Model).embedded(),
  KVZ_FIELD(KVZ_E::ExaFileUploadAndDownload, Name).key("name").sql("comment:文件名"),
  KVZ_FIELD(KVZ_E::ExaFileUploadAndDownload, Url).key("url").sql("comment:文件地址"),
  KVZ_FIELD(KVZ_E::ExaFileUploadAndDownload, Tag).key("tag").sql("comment:文件标签"),
  KVZ_FIELD(KVZ_E::ExaFileUploadAndDownload, Key).key("key").sql("comment:编号"));

KVZ_RECORD(KVZ_E::ExaCustomer,
  KVZ_FIELD(KVZ_E::ExaCustomer, Model).embedded(),
  KVZ_FIELD(KVZ_E::ExaCustomer, CustomerName).key("customerName").sql("comment:客户名"),
  KVZ_FIELD(KVZ_E::ExaCustomer, CustomerPhoneData).key("customerPhoneData").sql("comment:客户手机号"),
  KVZ_FIELD(KVZ_E::ExaCustomer, SysUserID).key("sysUserId").column("sys_user_id").sql("comment:管理ID"),
  KVZ_FIELD(KVZ_E::ExaCustomer, SysUserAuthorityID).key("sysUserAuthorityID").column("sys_user_authority_id").sql("comment:管理角色ID"),
  KVZ_FIELD(KVZ_E::ExaCustomer, SysUser).key("sysUser").nocolumn().sql("comment:管理详情"));

#undef KVZ_E
