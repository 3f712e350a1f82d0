// Routes of the code generator (group autoCode, not recorded).
#include "api/v1/system/sys_auto_code.h"
#include "api/v1/system/sys_auto_code_plug.h"
#include "config/config.h"
#include "global/config.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitAutoCodeRouter(Group* r) {
  static v1::system::AutoCodeApi api;
  Group* g = r->Group("autoCode");
  g->GET("getDB", [](http::Context& c) { api.GetDB(c); });
  g->GET("getTables", [](http::Context& c) { api.GetTables(c); });
  g->GET("getColumn", [](http::Context& c) { api.GetColumn(c); });
  g->POST("preview", [](http::Context& c) { api.PreviewTemp(c); });
  g->POST("createTemp", [](http::Context& c) { api.CreateTemp(c); });
  g->POST("createPackage", [](http::Context& c) { api.CreatePackage(c); });
  g->POST("getPackage", [](http::Context& c) { api.GetPackage(c); });
  g->POST("delPackage", [](http::Context& c) { api.DelPackage(c); });
  static v1::system::AutoCodePlugApi plug_api;
  g->POST("createPlug", [](http::Context& c) { plug_api.AutoPlug(c); });
  // A plug-in arrives as an uploaded package.
  Group* package = g->Group("");
  package->SetBodyLimit(global::KVZ_CONFIG()->System.UploadBodyLimitBytes());
  package->POST("installPlugin", [](http::Context& c) { plug_api.InstallPlugin(c); });
  g->POST("pubPlug", [](http::Context& c) { plug_api.PubPlug(c); });
  return g;
}

}  // namespace kvz::router_app
