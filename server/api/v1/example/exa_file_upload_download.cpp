#include "api/v1/example/exa_file_upload_download.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "model/example/response/response.h"
#include "service/example/exa_file_upload_download.h"
#include "utils/breakpoint_continue.h"
#include "utils/md5.h"
#include "utils/upload/multipart.h"

namespace kvz::v1::example {

namespace {

const auto& fileUploadAndDownloadService = kvz::example::FileUploadAndDownloadServiceApp;
using model::example::ExaFile;
using model::example::ExaFileUploadAndDownload;
namespace resp = model::example::response;

// A decimal integer; anything else reads as 0.
int64_t Int(const std::string& s) {
  if (s.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return 0;
  return v;
}

void LogError(std::string_view msg, const Error& e) { global::KVZ_LOG().Error(msg, {global::Err(e)}); }

}  // namespace

void FileUploadAndDownloadApi::UploadFile(http::Context& c) {
  std::string no_save = c.GetQuery("noSave").value_or("0");
  auto form = upload::ParseMultipartForm(c);
  const upload::FileHeader* file = form.ok() ? form->FirstFile("file") : nullptr;
  if (!file) {
    LogError("接收文件失败!", form.ok() ? Error("http: no such file") : form.error());
    response::FailWithMessage("接收文件失败", c);
    return;
  }
  auto f = fileUploadAndDownloadService.UploadFile(*file, no_save);
  if (!f.ok()) {
    LogError("修改数据库链接失败!", f.error());
    response::FailWithMessage("修改数据库链接失败", c);
    return;
  }
  response::OkWithDetailed(resp::ExaFileResponse{*f}, "上传成功", c);
}

void FileUploadAndDownloadApi::GetFileList(http::Context& c) {
  request::PageInfo info;
  if (auto st = http::ShouldBindJSON(c, info); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  auto page = fileUploadAndDownloadService.GetFileRecordInfoList(info);
  if (!page.ok()) {
    LogError("获取失败!", page.error());
    response::FailWithMessage("获取失败", c);
    return;
  }
  response::PageResult r;
  r.List = record::ToJson(page->list);
  r.Total = page->total;
  r.Page = info.Page;
  r.PageSize = info.PageSize;
  response::OkWithDetailed(r, "获取成功", c);
}

void FileUploadAndDownloadApi::EditFileName(http::Context& c) {
  ExaFileUploadAndDownload file;
  if (auto st = http::ShouldBindJSON(c, file); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = fileUploadAndDownloadService.EditFileName(file); !st.ok()) {
    LogError("编辑失败!", st.error());
    response::FailWithMessage("编辑失败", c);
    return;
  }
  response::OkWithMessage("编辑成功", c);
}

void FileUploadAndDownloadApi::DeleteFile(http::Context& c) {
  ExaFileUploadAndDownload file;
  if (auto st = http::ShouldBindJSON(c, file); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = fileUploadAndDownloadService.DeleteFile(file); !st.ok()) {
    LogError("删除失败!", st.error());
    response::FailWithMessage("删除失败", c);
    return;
  }
  response::OkWithMessage("删除成功", c);
}

void FileUploadAndDownloadApi::BreakpointContinue(http::Context& c) {
  auto form = upload::ParseMultipartForm(c);
  const upload::FileHeader* file = form.ok() ? form->FirstFile("file") : nullptr;
  if (!file) {
    LogError("接收文件失败!", form.ok() ? Error("http: no such file") : form.error());
    response::FailWithMessage("接收文件失败", c);
    return;
  }
  std::string file_md5 = form->Get("fileMd5");
  std::string file_name = form->Get("fileName");
  std::string chunk_md5 = form->Get("chunkMd5");
  int64_t chunk_number = Int(form->Get("chunkNumber"));
  int64_t chunk_total = Int(form->Get("chunkTotal"));
  auto in = file->Open();
  if (!in.ok()) {
    LogError("文件读取失败!", in.error());
    response::FailWithMessage("文件读取失败", c);
    return;
  }
  std::ostringstream all;
  all << (*in)->rdbuf();
  std::string bytes = all.str();
  if (!utils::CheckMd5(bytes, chunk_md5)) {
    global::KVZ_LOG().Error("检查md5失败!");
    response::FailWithMessage("检查md5失败", c);
    return;
  }
  auto rec = fileUploadAndDownloadService.FindOrCreateFile(file_md5, file_name, chunk_total);
  if (!rec.ok()) {
    LogError("查找或创建记录失败!", rec.error());
    response::FailWithMessage("查找或创建记录失败", c);
    return;
  }
  auto path = utils::BreakPointContinue(bytes, file_name, chunk_number, chunk_total, file_md5);
  if (!path.ok()) {
    LogError("断点续传失败!", path.status.error());
    response::FailWithMessage("断点续传失败", c);
    return;
  }
  if (auto st = fileUploadAndDownloadService.CreateFileChunk(rec->Model.ID, path.path, chunk_number); !st.ok()) {
    LogError("创建文件记录失败!", st.error());
    response::FailWithMessage("创建文件记录失败", c);
    return;
  }
  response::OkWithMessage("切片创建成功", c);
}

void FileUploadAndDownloadApi::FindFile(http::Context& c) {
  auto f = fileUploadAndDownloadService.FindOrCreateFile(c.Query("fileMd5"), c.Query("fileName"),
                                                         Int(c.Query("chunkTotal")));
  if (!f.ok()) {
    LogError("查找失败!", f.error());
    response::FailWithMessage("查找失败", c);
    return;
  }
  response::OkWithDetailed(resp::FileResponse{*f}, "查找成功", c);
}

void FileUploadAndDownloadApi::BreakpointContinueFinish(http::Context& c) {
  auto made = fileUploadAndDownloadService.MergeFile(c.Query("fileMd5"), c.Query("fileName"));
  resp::FilePathResponse r{made.path};
  if (!made.ok()) {
    LogError("文件创建失败!", made.status.error());
    response::FailWithDetailed(r, "文件创建失败", c);
    return;
  }
  response::OkWithDetailed(r, "文件创建成功", c);
}

void FileUploadAndDownloadApi::RemoveChunk(http::Context& c) {
  ExaFile file;
  if (auto st = http::ShouldBindJSON(c, file); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  // The digest names a directory below the chunk store: one that could
  // address anything else removes nothing.
  if (!utils::ValidChunkName(file.FileMd5)) {
    response::FailWithMessage("缓存切片删除失败", c);
    return;
  }
  if (auto st = utils::RemoveChunk(file.FileMd5); !st.ok()) {
    LogError("缓存切片删除失败!", st.error());
    response::FailWithMessage("缓存切片删除失败", c);
    return;
  }
  if (auto st = fileUploadAndDownloadService.DeleteFileChunk(file.FileMd5, file.FilePath); !st.ok()) {
    LogError(st.error().text(), st.error());
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  response::OkWithMessage("缓存切片删除成功", c);
}

}  // namespace kvz::v1::example
