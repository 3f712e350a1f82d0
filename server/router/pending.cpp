// Router set-up functions whose areas are not built yet: each makes its
// sub-group and adds no route. An area that lands moves its function into
// its own file under router/system/ or router/example/.
#include "router/enter.h"

namespace kvz::router_app {

// Each function only creates a sub-group under the group it gets and returns it, so the area's
// path exists with no handlers on it.
Group* SystemRouterGroup::InitBaseRouter(Group* r) { return r->Group("base"); }
Group* SystemRouterGroup::InitInitRouter(Group* r) { return r->Group("init"); }
// Makes two sub-groups named "api", one on the public router and one on r. Only the one on r is
// returned, and the public one gets no route.
Group* SystemRouterGroup::InitApiRouter(Group* r, Group* public_router) {
  public_router->Group("api");
  return r->Group("api");
}
Group* SystemRouterGroup::InitJwtRouter(Group* r) { return r->Group("jwt"); }
Group* SystemRouterGroup::InitUserRouter(Group* r) { return r->Group("user"); }
Group* SystemRouterGroup::InitMenuRouter(Group* r) { return r->Group("menu"); }
Group* SystemRouterGroup::InitSystemRouter(Group* r) { return r->Group("system"); }
Group* SystemRouterGroup::InitCasbinRouter(Group* r) { return r->Group("casbin"); }
Group* SystemRouterGroup::InitAutoCodeRouter(Group* r) { return r->Group("autoCode"); }
Group* SystemRouterGroup::InitAuthorityRouter(Group* r) { return r->Group("authority"); }
Group* SystemRouterGroup::InitSysDictionaryRouter(Group* r) { return r->Group("sysDictionary"); }
// Names its sub-group "autoCode", the same name InitAutoCodeRouter gives its own.
Group* SystemRouterGroup::InitAutoCodeHistoryRouter(Group* r) { return r->Group("autoCode"); }
Group* SystemRouterGroup::InitSysOperationRecordRouter(Group* r) { return r->Group("sysOperationRecord"); }
Group* SystemRouterGroup::InitSysDictionaryDetailRouter(Group* r) { return r->Group("sysDictionaryDetail"); }
Group* SystemRouterGroup::InitAuthorityBtnRouterRouter(Group* r) { return r->Group("authorityBtn"); }
Group* SystemRouterGroup::InitChatGptRouter(Group* r) { return r->Group("chatGpt"); }

// The example-area functions follow the same pattern: the "customer" and "fileUploadAndDownload"
// sub-groups are made without routes.
Group* ExampleRouterGroup::InitCustomerRouter(Group* r) { return r->Group("customer"); }
Group* ExampleRouterGroup::InitFileUploadAndDownloadRouter(Group* r) { return r->Group("fileUploadAndDownload"); }

}  // namespace kvz::router_app
