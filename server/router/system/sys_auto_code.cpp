// Routes of the code generator (group autoCode, not recorded).
#include "api/v1/system/sys_auto_code.h"
#include "api/v1/system/sys_auto_code_plug.h"
#include "config/config.h"
#include "core/typed/route.h"
#include "global/config.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitAutoCodeRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using namespace v1::system;  // NOLINT
  using model::system::AutoCodeStruct;
  using model::system::SysAutoCode;
  // The generator's bodies are decoded as far as they go; the rule check
  // decides.
  using Generation = LenientJson<AutoCodeStruct, Verify<&utils::AutoCodeVerify>>;
  static AutoCodeApi api;
  Group* g = r->Group("autoCode");
  GET<QueryText<AutoCodeDbQuery>>(g, "getDB", &AutoCodeApi::GetDB, &api);
  GET<QueryText<AutoCodeDbQuery>>(g, "getTables", &AutoCodeApi::GetTables, &api);
  GET<QueryText<AutoCodeDbQuery>>(g, "getColumn", &AutoCodeApi::GetColumn, &api);
  POST<Generation>(g, "preview", &AutoCodeApi::PreviewTemp, &api);
  POST<Generation>(g, "createTemp", &AutoCodeApi::CreateTemp, &api);
  // The archive answers without the envelope: its outcome is in headers.
  DescribeHeader(g, "POST", "createTemp", "success",
                 "\"true\": the body is the archive kelvanzorin.zip (or, with msg, the code was moved into the "
                 "source tree and the body is empty); \"false\": generation failed, the body is empty");
  DescribeHeader(g, "POST", "createTemp", "msg", "the failure's text, URL-escaped (with success \"false\")");
  POST<LenientJson<SysAutoCode, Verify<&utils::AutoPackageVerify>>>(g, "createPackage", &AutoCodeApi::CreatePackage,
                                                                     &api);
  POST<None>(g, "getPackage", &AutoCodeApi::GetPackage, &api);
  POST<LenientJson<SysAutoCode>>(g, "delPackage", &AutoCodeApi::DelPackage, &api);
  static AutoCodePlugApi plug_api;
  POST<Json<model::system::AutoPlugReq>>(g, "createPlug", &AutoCodePlugApi::AutoPlug, &plug_api);
  // A plug-in arrives as an uploaded package.
  Group* package = g->Group("");
  package->SetBodyLimit(global::KVZ_CONFIG()->System.UploadBodyLimitBytes());
  POST<Form<PlugInstallForm>>(package, "installPlugin", &AutoCodePlugApi::InstallPlugin, &plug_api);
  POST<QueryText<PlugPubQuery>>(g, "pubPlug", &AutoCodePlugApi::PubPlug, &plug_api);
  return g;
}

}  // namespace kvz::router_app
