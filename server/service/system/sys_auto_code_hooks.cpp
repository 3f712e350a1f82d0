// The generator's calls into the source-injection library and the API
// registry.
#include "service/system/sys_auto_code.h"
#include "utils/ast/ast.h"
#ifdef KVZ_HAVE_API_SERVICE
#include "service/system/sys_api.h"
#endif

namespace kvz::system {

AutoCodeHooks& AutoCodeHooksApp() {
  static AutoCodeHooks h = [] {
    AutoCodeHooks x;
    x.ImportForAutoEnter = ast::ImportForAutoEnter;
    x.ImportReference = ast::ImportReference;
    x.AddRegisterTablesAst = ast::AddRegisterTablesAst;
    x.AddRouterCode = ast::AddRouterCode;
    x.RollBackAst = ast::RollBackAst;
#ifdef KVZ_HAVE_API_SERVICE
    x.DeleteApisByIds = [](const kvz::request::IdsReq& ids) { return ApiServiceApp.DeleteApisByIds(ids); };
#endif
    return x;
  }();
  return h;
}

}  // namespace kvz::system
