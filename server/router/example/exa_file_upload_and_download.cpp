// The file library and the resumable chunked upload; no operation record.
#include "api/v1/example/exa_file_upload_download.h"
#include "core/typed/route.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* ExampleRouterGroup::InitFileUploadAndDownloadRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using namespace v1::example;  // NOLINT
  using model::example::ExaFileUploadAndDownload;
  using Api = FileUploadAndDownloadApi;
  Group* g = r->Group("fileUploadAndDownload");
  Api* api = &FileUploadAndDownloadApiApp;
  POST<Form<UploadForm>>(g, "upload", &Api::UploadFile, api);
  POST<Json<request::PageInfo>>(g, "getFileList", &Api::GetFileList, api);
  POST<Json<ExaFileUploadAndDownload>>(g, "deleteFile", &Api::DeleteFile, api);
  POST<Json<ExaFileUploadAndDownload>>(g, "editFileName", &Api::EditFileName, api);
  POST<Form<ChunkForm>>(g, "breakpointContinue", &Api::BreakpointContinue, api);
  GET<QueryText<ChunkQuery>>(g, "findFile", &Api::FindFile, api);
  POST<QueryText<ChunkQuery>>(g, "breakpointContinueFinish", &Api::BreakpointContinueFinish, api);
  POST<Json<model::example::ExaFile>>(g, "removeChunk", &Api::RemoveChunk, api);
  return g;
}

}  // namespace kvz::router_app
