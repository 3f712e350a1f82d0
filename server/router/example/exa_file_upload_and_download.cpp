// The file library and the resumable chunked upload; no operation record.
#include "api/v1/search_keys.h"
#include "api/v1/example/exa_file_upload_download.h"
#include "config/config.h"
#include "core/typed/route.h"
#include "global/config.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* ExampleRouterGroup::InitFileUploadAndDownloadRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using namespace v1::example;  // NOLINT
  using model::example::ExaFileUploadAndDownload;
  using Api = FileUploadAndDownloadApi;
  Group* g = r->Group("fileUploadAndDownload");
  Api* api = &FileUploadAndDownloadApiApp;
  // The two routes that take files get the upload limit; the others read
  // small JSON bodies.
  Group* files = g->Group("");
  files->SetBodyLimit(global::KVZ_CONFIG()->System.UploadBodyLimitBytes());
  POST<Form<UploadForm>>(files, "upload", &Api::UploadFile, api);
  POST<Json<request::PageInfo, Filters<&v1::kFileListKeys>>>(g, "getFileList", &Api::GetFileList, api);
  POST<Json<ExaFileUploadAndDownload>>(g, "deleteFile", &Api::DeleteFile, api);
  POST<Json<ExaFileUploadAndDownload>>(g, "editFileName", &Api::EditFileName, api);
  POST<Form<ChunkForm>>(files, "breakpointContinue", &Api::BreakpointContinue, api);
  GET<QueryText<ChunkQuery>>(g, "findFile", &Api::FindFile, api);
  POST<QueryText<ChunkQuery>>(g, "breakpointContinueFinish", &Api::BreakpointContinueFinish, api);
  POST<Json<model::example::ExaFile>>(g, "removeChunk", &Api::RemoveChunk, api);
  return g;
}

}  // namespace kvz::router_app
