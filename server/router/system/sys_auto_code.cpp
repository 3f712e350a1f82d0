// Routes of the code generator (group autoCode, not recorded).
#include "api/v1/system/sys_auto_code_plug.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitAutoCodeRouter(Group* r) {
  Group* g = r->Group("autoCode");
  static v1::system::AutoCodePlugApi plug_api;
  g->POST("createPlug", [](http::Context& c) { plug_api.AutoPlug(c); });
  g->POST("installPlugin", [](http::Context& c) { plug_api.InstallPlugin(c); });
  g->POST("pubPlug", [](http::Context& c) { plug_api.PubPlug(c); });
  return g;
}

}  // namespace kvz::router_app
