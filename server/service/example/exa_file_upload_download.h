#pragma once
// FileUploadAndDownloadService: the uploaded-file records and the records
// of resumable chunked uploads. Every operation works on KVZ_DB.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request.h"
#include "model/example/records.h"
#include "utils/breakpoint_continue.h"
#include "utils/error.h"
#include "utils/upload/multipart.h"

namespace kvz::example {

using model::example::ExaFile;
using model::example::ExaFileUploadAndDownload;

struct FileRecordPage {
  std::vector<ExaFileUploadAndDownload> list;
  int64_t total = 0;
};

struct FileUploadAndDownloadService {
  // Uploaded files.
  Result<ExaFileUploadAndDownload> UploadFile(const upload::FileHeader& file, const std::string& no_save) const;
  Result<FileRecordPage> GetFileRecordInfoList(const request::PageInfo& info) const;
  Status EditFileName(const ExaFileUploadAndDownload& file) const;
  Result<ExaFileUploadAndDownload> FindFile(uint64_t id) const;
  Status DeleteFile(const ExaFileUploadAndDownload& file) const;

  // Chunked uploads.
  Result<ExaFile> FindOrCreateFile(const std::string& file_md5, const std::string& file_name,
                                   int64_t chunk_total) const;
  Status CreateFileChunk(uint64_t file_id, const std::string& chunk_path, int64_t chunk_number) const;
  Status DeleteFileChunk(const std::string& file_md5, const std::string& file_path) const;
  // Merges the stored chunks of the upload of that digest and name; see
  // the definition for where the merged file goes and when it is refused.
  utils::PathResult MergeFile(const std::string& file_md5, const std::string& file_name) const;
};

inline const FileUploadAndDownloadService FileUploadAndDownloadServiceApp{};

// The tag of a file name: the text after its last ".", the whole name when
// it holds none.
std::string FileTag(const std::string& name);

}  // namespace kvz::example
