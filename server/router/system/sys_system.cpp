// Routes of this admin area: not built yet, so the set-up makes its
// sub-group and adds no route.
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSystemRouter(Group* r) { return r->Group("system"); }

}  // namespace kvz::router_app
