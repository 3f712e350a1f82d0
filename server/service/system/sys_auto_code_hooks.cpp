// The generator's calls into the source-injection library and the API
// registry.
#include "service/system/sys_auto_code.h"
#include "utils/ast/ast.h"
#include "service/system/sys_api.h"

namespace kvz::system {

AutoCodeHooks& AutoCodeHooksApp() {
  static AutoCodeHooks h = [] {
    AutoCodeHooks x;
    x.ImportForAutoEnter = ast::ImportForAutoEnter;
    x.ImportReference = ast::ImportReference;
    x.AddRegisterTablesAst = ast::AddRegisterTablesAst;
    x.AddRouterCode = ast::AddRouterCode;
    x.RollBackAst = ast::RollBackAst;
    x.DeleteApisByIds = [](const kvz::request::IdsReq& ids) { return ApiServiceApp.DeleteApisByIds(ids); };
    return x;
  }();
  return h;
}

}  // namespace kvz::system
