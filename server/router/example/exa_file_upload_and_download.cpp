// The file library and the resumable chunked upload; no operation record.
#include "api/v1/example/exa_file_upload_download.h"
#include "config/config.h"
#include "global/config.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* ExampleRouterGroup::InitFileUploadAndDownloadRouter(Group* r) {
  Group* g = r->Group("fileUploadAndDownload");
  auto& api = v1::example::FileUploadAndDownloadApiApp;
  // The two routes that take files get the upload limit; the others read
  // small JSON bodies.
  Group* files = g->Group("");
  files->SetBodyLimit(global::KVZ_CONFIG()->System.UploadBodyLimitBytes());
  files->POST("upload", [&api](http::Context& c) { api.UploadFile(c); });
  g->POST("getFileList", [&api](http::Context& c) { api.GetFileList(c); });
  g->POST("deleteFile", [&api](http::Context& c) { api.DeleteFile(c); });
  g->POST("editFileName", [&api](http::Context& c) { api.EditFileName(c); });
  files->POST("breakpointContinue", [&api](http::Context& c) { api.BreakpointContinue(c); });
  g->GET("findFile", [&api](http::Context& c) { api.FindFile(c); });
  g->POST("breakpointContinueFinish", [&api](http::Context& c) { api.BreakpointContinueFinish(c); });
  g->POST("removeChunk", [&api](http::Context& c) { api.RemoveChunk(c); });
  return g;
}

}  // namespace kvz::router_app
