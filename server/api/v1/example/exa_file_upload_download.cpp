/*
 * Handlers of the file library and the chunked resumable upload. A plain upload parses the
 * multipart form and hands its first "file" part to the service. For chunks, FindFile finds or
 * creates the file record; BreakpointContinue checks a chunk's digest, writes it and records it;
 * BreakpointContinueFinish merges the chunks; and RemoveChunk deletes the chunk directory and its
 * records. The bound form and query structs go unused: each handler rereads the form or the query
 * from the context, and reads its numbers through Int.
 */
#include "api/v1/example/exa_file_upload_download.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "global/log.h"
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
  // An empty string is answered as 0 directly.
  if (s.empty()) return 0;
  char* end = nullptr;
  // errno is cleared so that only this call's overflow is seen. For example,
  // "99999999999999999999" sets ERANGE and gives 0.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // Trailing text makes the whole value 0. For example, "12x" stops at 'x' and gives 0. strtoll
  // skips leading whitespace, so " 12" still gives 12, and "-3" gives -3.
  if (errno != 0 || end == nullptr || *end != '\0') return 0;
  return v;
}

using typed::FailLogged;

}  // namespace

typed::Reply<resp::ExaFileResponse> FileUploadAndDownloadApi::UploadFile(const UploadForm&, http::Context& c) {
  // An absent noSave reads as "0".
  std::string no_save = c.GetQuery("noSave").value_or("0");
  auto form = upload::ParseMultipartForm(c);
  const upload::FileHeader* file = form.ok() ? form->FirstFile("file") : nullptr;
  // A form that parsed but has no file part gets its own error. A form that failed to parse keeps
  // the parser's error.
  if (!file) return FailLogged("接收文件失败", form.ok() ? Error("http: no such file") : form.error());
  auto f = fileUploadAndDownloadService.UploadFile(*file, no_save);
  if (!f.ok()) return FailLogged("修改数据库链接失败", f.error());
  return typed::Ok(resp::ExaFileResponse{*f}, "上传成功");
}

typed::Reply<typed::Page<ExaFileUploadAndDownload>> FileUploadAndDownloadApi::GetFileList(const request::PageInfo& info) {
  auto page = fileUploadAndDownloadService.GetFileRecordInfoList(info);
  if (!page.ok()) return FailLogged("获取失败", page.error());
  return typed::Ok(typed::MakePage(std::move(page->list), page->total, info.Page, info.PageSize), "获取成功");
}

typed::Message FileUploadAndDownloadApi::EditFileName(const ExaFileUploadAndDownload& file) {
  if (auto st = fileUploadAndDownloadService.EditFileName(file); !st.ok()) return FailLogged("编辑失败", st.error());
  return typed::Done("编辑成功");
}

typed::Message FileUploadAndDownloadApi::DeleteFile(const ExaFileUploadAndDownload& file) {
  if (auto st = fileUploadAndDownloadService.DeleteFile(file); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message FileUploadAndDownloadApi::BreakpointContinue(const ChunkForm&, http::Context& c) {
  auto form = upload::ParseMultipartForm(c);
  const upload::FileHeader* file = form.ok() ? form->FirstFile("file") : nullptr;
  if (!file) return FailLogged("接收文件失败", form.ok() ? Error("http: no such file") : form.error());
  // The form is known to be ok here, because file is non-null only when the parse succeeded.
  std::string file_md5 = form->Get("fileMd5");
  std::string file_name = form->Get("fileName");
  std::string chunk_md5 = form->Get("chunkMd5");
  int64_t chunk_number = Int(form->Get("chunkNumber"));
  int64_t chunk_total = Int(form->Get("chunkTotal"));
  auto in = file->Open();
  if (!in.ok()) return FailLogged("文件读取失败", in.error());
  std::ostringstream all;
  // The whole chunk is read into memory, because it is needed both for the digest check and for
  // the write.
  all << (*in)->rdbuf();
  std::string bytes = all.str();
  // A digest mismatch stops the request before any record is found, created or written.
  if (!utils::CheckMd5(bytes, chunk_md5)) {
    global::KVZ_LOG().Error("检查md5失败!");
    return typed::Fail("检查md5失败");
  }
  // The record is found or created for each chunk, so whichever chunk arrives first creates it.
  auto rec = fileUploadAndDownloadService.FindOrCreateFile(file_md5, file_name, chunk_total);
  if (!rec.ok()) return FailLogged("查找或创建记录失败", rec.error());
  // The chunk's path comes from the writer and is then stored in the chunk record.
  auto path = utils::BreakPointContinue(bytes, file_name, chunk_number, chunk_total, file_md5);
  if (!path.ok()) return FailLogged("断点续传失败", path.status.error());
  if (auto st = fileUploadAndDownloadService.CreateFileChunk(rec->Model.ID, path.path, chunk_number); !st.ok())
    return FailLogged("创建文件记录失败", st.error());
  return typed::Done("切片创建成功");
}

typed::Reply<resp::FileResponse> FileUploadAndDownloadApi::FindFile(const ChunkQuery&, http::Context& c) {
  auto f = fileUploadAndDownloadService.FindOrCreateFile(c.Query("fileMd5"), c.Query("fileName"),
                                                         Int(c.Query("chunkTotal")));
  if (!f.ok()) return FailLogged("查找失败", f.error());
  return typed::Ok(resp::FileResponse{*f}, "查找成功");
}

typed::Reply<resp::FilePathResponse> FileUploadAndDownloadApi::BreakpointContinueFinish(const ChunkQuery&,
                                                                                       http::Context& c) {
  auto made = fileUploadAndDownloadService.MergeFile(c.Query("fileMd5"), c.Query("fileName"));
  // The reply is built before the check, so a failed merge still returns whatever path the result
  // holds.
  resp::FilePathResponse r{made.path};
  if (!made.ok()) {
    typed::LogFailure("文件创建失败!", made.status.error());
    return typed::FailWith(std::move(r), "文件创建失败");
  }
  return typed::Ok(std::move(r), "文件创建成功");
}

typed::Message FileUploadAndDownloadApi::RemoveChunk(const ExaFile& file) {
  // The digest names a directory below the chunk store: one that could
  // address anything else removes nothing.
  if (!utils::ValidChunkName(file.FileMd5)) return typed::Fail("缓存切片删除失败");
  // Files are removed before records. If the record deletion then fails, the chunk files are
  // already gone.
  if (auto st = utils::RemoveChunk(file.FileMd5); !st.ok()) return FailLogged("缓存切片删除失败", st.error());
  if (auto st = fileUploadAndDownloadService.DeleteFileChunk(file.FileMd5, file.FilePath); !st.ok())
    return FailLogged(st.error().text(), st.error(), st.error().text());
  return typed::Done("缓存切片删除成功");
}

}  // namespace kvz::v1::example
