#pragma once
// FileUploadAndDownloadApi: the file library and the resumable chunked
// upload of the "fileUploadAndDownload" group.
#include "core/http/context.h"

namespace kvz::v1::example {

struct FileUploadAndDownloadApi {
  void UploadFile(http::Context& c);
  void GetFileList(http::Context& c);
  void DeleteFile(http::Context& c);
  void EditFileName(http::Context& c);
  void BreakpointContinue(http::Context& c);
  void FindFile(http::Context& c);
  void BreakpointContinueFinish(http::Context& c);
  void RemoveChunk(http::Context& c);
};

inline FileUploadAndDownloadApi FileUploadAndDownloadApiApp;

}  // namespace kvz::v1::example
