#pragma once
// FileUploadAndDownloadApi: the file library and the resumable chunked
// upload of the "fileUploadAndDownload" group.
#include <string>

#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/example/records.h"
#include "model/example/response/response.h"

namespace kvz::v1::example {

// The parts of the upload form ("noSave" comes in the query).
struct UploadForm {
  typed::FilePart File;
};

// The parts of one chunk of a resumable upload.
struct ChunkForm {
  typed::FilePart File;
  std::string FileMd5;
  std::string FileName;
  std::string ChunkMd5;
  std::string ChunkNumber;
  std::string ChunkTotal;
};

// The query of findFile and breakpointContinueFinish (chunkTotal only for
// the first); the numbers are read leniently, anything else counts 0.
struct ChunkQuery {
  std::string FileMd5;
  std::string FileName;
  std::string ChunkTotal;
};

struct FileUploadAndDownloadApi {
  typed::Reply<model::example::response::ExaFileResponse> UploadFile(const UploadForm& form, http::Context& c);
  typed::Reply<typed::Page<model::example::ExaFileUploadAndDownload>> GetFileList(const request::PageInfo& info);
  typed::Message DeleteFile(const model::example::ExaFileUploadAndDownload& file);
  typed::Message EditFileName(const model::example::ExaFileUploadAndDownload& file);
  typed::Message BreakpointContinue(const ChunkForm& form, http::Context& c);
  typed::Reply<model::example::response::FileResponse> FindFile(const ChunkQuery& q, http::Context& c);
  typed::Reply<model::example::response::FilePathResponse> BreakpointContinueFinish(const ChunkQuery& q,
                                                                                   http::Context& c);
  typed::Message RemoveChunk(const model::example::ExaFile& file);
};

inline FileUploadAndDownloadApi FileUploadAndDownloadApiApp;

}  // namespace kvz::v1::example

KVZ_RECORD(kvz::v1::example::UploadForm, KVZ_FIELD(kvz::v1::example::UploadForm, File).key("file").required());
KVZ_RECORD(kvz::v1::example::ChunkForm, KVZ_FIELD(kvz::v1::example::ChunkForm, File).key("file").required(),
           KVZ_FIELD(kvz::v1::example::ChunkForm, FileMd5).key("fileMd5"),
           KVZ_FIELD(kvz::v1::example::ChunkForm, FileName).key("fileName"),
           KVZ_FIELD(kvz::v1::example::ChunkForm, ChunkMd5).key("chunkMd5"),
           KVZ_FIELD(kvz::v1::example::ChunkForm, ChunkNumber).key("chunkNumber"),
           KVZ_FIELD(kvz::v1::example::ChunkForm, ChunkTotal).key("chunkTotal"));
KVZ_RECORD(kvz::v1::example::ChunkQuery, KVZ_FIELD(kvz::v1::example::ChunkQuery, FileMd5).key("fileMd5"),
           KVZ_FIELD(kvz::v1::example::ChunkQuery, FileName).key("fileName"),
           KVZ_FIELD(kvz::v1::example::ChunkQuery, ChunkTotal).key("chunkTotal"));
