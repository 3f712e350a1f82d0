// Routes of this admin area: not built yet, so the set-up makes its
// sub-group and adds no route.
#include "router/enter.h"

namespace kvz::router_app {

Group* ExampleRouterGroup::InitFileUploadAndDownloadRouter(Group* r) { return r->Group("fileUploadAndDownload"); }

}  // namespace kvz::router_app
