// The whole admin route map as the process builds it: every route of the
// engine in registration order with its method, path, group and the
// middlewares its chain runs before the handler. Each middleware number is
// a marker here, read off the chain without running anything, so a route
// that loses its token check or gains or loses the operation record shows
// as a changed row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/http/engine.h"
#include "core/router/router.h"
#include "core/typed/docs.h"
#include "global/config.h"
#include "initialize/router.h"

namespace kvz::initialize {
namespace {

struct Marker {
  uint16_t number;
  void operator()(http::Context& c) const { c.Next(); }
};

// A chain as text: a marker as its number, anything else (the engine's
// request log and recovery, a handler, a middleware added past the
// numbered set) as "-". The wrappers the group set puts around a
// middleware are looked through; the token check must carry the mark that
// tells the API description a route is private, else it shows as "1!".
std::string ChainText(const http::HandlersChain& chain) {
  std::string out;
  for (const auto& h : chain) {
    if (!out.empty()) out += ' ';
    const http::HandlerFunc* f = &h;
    if (const auto* nb = f->target<http::NonBlockingHandler>()) f = &nb->fn;
    const auto* guard = f->target<typed::TokenGuard>();
    if (guard) f = &guard->check;
    const Marker* m = f->target<Marker>();
    if (!m) out += "-";
    else out += std::to_string(m->number) + (m->number == 1 && !guard ? "!" : "");
  }
  return out;
}

struct GroupDef {
  std::string prefix;       // in front of the route's path
  std::string middlewares;  // the group's numbers, in chain order
};

struct Row {
  const char* group;
  const char* method;
  const char* path;  // relative to the group's prefix
  bool recorded;     // the operation record (9) runs as well
};

TEST(RouteMap, TheWholeAdminMapInOrder) {
  for (uint16_t n = 1; n <= 9; ++n)
    router::RegisterMiddleware(n, [n] { return http::HandlerFunc(Marker{n}); });
  global::ChangeConfig([](config::Server& s) {
    s.System.RouterPrefix = "/api";
    s.Local.StorePath = "uploads/file";
  });
  http::Engine& engine = Routers();
  AddStaticTrees(engine);

  const std::map<std::string, GroupDef> groups = {
      {"engine", {"", ""}},                      // the engine's own trees and documentation
      {"public plug-in", {"", ""}},              // at the root, outside the router prefix
      {"private plug-in", {"", "1 2"}},          // token check, then access policy
      {"public", {"/api", ""}},                  //
      {"token only", {"/api", "1"}},             // a token, but no policy rule
      {"private", {"/api", "1 2"}},              //
  };
  const std::vector<Row> want = {
      {"engine", "GET", "/uploads/file/*filepath", false},
      {"engine", "HEAD", "/uploads/file/*filepath", false},
      {"engine", "GET", "/api/swagger/*any", false},
      {"private plug-in", "POST", "/email/emailTest", true},
      {"private plug-in", "POST", "/email/sendEmail", true},
      {"public", "GET", "/health", false},
      // InitBaseRouter, InitInitRouter
      {"public", "POST", "/base/login", false},
      {"public", "POST", "/base/captcha", false},
      {"public", "GET", "/base/env_status", false},
      {"public", "POST", "/base/set_admin", false},
      {"public", "POST", "/init/initdb", false},
      {"public", "POST", "/init/checkdb", false},
      // InitApiRouter
      {"private", "POST", "/api/createApi", true},
      {"private", "POST", "/api/deleteApi", true},
      {"private", "POST", "/api/getApiById", true},
      {"private", "POST", "/api/updateApi", true},
      {"private", "DELETE", "/api/deleteApisByIds", true},
      {"private", "POST", "/api/getAllApis", false},
      {"private", "POST", "/api/getApiList", false},
      {"token only", "GET", "/api/freshCasbin", false},
      // InitJwtRouter
      {"private", "POST", "/jwt/jsonInBlacklist", false},
      // InitUserRouter
      {"private", "POST", "/user/admin_register", true},
      {"private", "POST", "/user/changePassword", true},
      {"private", "POST", "/user/setUserAuthority", true},
      {"private", "DELETE", "/user/deleteUser", true},
      {"private", "PUT", "/user/setUserInfo", true},
      {"private", "PUT", "/user/setSelfInfo", true},
      {"private", "POST", "/user/setUserAuthorities", true},
      {"private", "POST", "/user/resetPassword", true},
      {"private", "POST", "/user/getUserList", false},
      {"private", "GET", "/user/getUserInfo", false},
      // InitMenuRouter
      {"private", "POST", "/menu/addBaseMenu", true},
      {"private", "POST", "/menu/addMenuAuthority", true},
      {"private", "POST", "/menu/deleteBaseMenu", true},
      {"private", "POST", "/menu/updateBaseMenu", true},
      {"private", "POST", "/menu/getMenu", false},
      {"private", "POST", "/menu/getMenuList", false},
      {"private", "POST", "/menu/getBaseMenuTree", false},
      {"private", "POST", "/menu/getMenuAuthority", false},
      {"private", "POST", "/menu/getBaseMenuByName", false},
      {"private", "POST", "/menu/exportMenuConfig", false},
      // InitSystemRouter
      {"private", "POST", "/system/getSystemConfig", true},
      {"private", "POST", "/system/setSystemConfig", true},
      {"private", "POST", "/system/getServerInfo", true},
      {"private", "POST", "/system/reloadSystem", true},
      // InitCasbinRouter
      {"private", "POST", "/casbin/updateCasbin", true},
      {"private", "POST", "/casbin/getPolicyPathByAuthorityId", false},
      // InitAutoCodeRouter
      {"private", "GET", "/autoCode/getDB", false},
      {"private", "GET", "/autoCode/getTables", false},
      {"private", "GET", "/autoCode/getColumn", false},
      {"private", "POST", "/autoCode/preview", false},
      {"private", "POST", "/autoCode/createTemp", false},
      {"private", "POST", "/autoCode/createPackage", false},
      {"private", "POST", "/autoCode/getPackage", false},
      {"private", "POST", "/autoCode/delPackage", false},
      {"private", "POST", "/autoCode/createPlug", false},
      {"private", "POST", "/autoCode/installPlugin", false},
      {"private", "POST", "/autoCode/pubPlug", false},
      // InitAuthorityRouter
      {"private", "POST", "/authority/createAuthority", true},
      {"private", "POST", "/authority/deleteAuthority", true},
      {"private", "PUT", "/authority/updateAuthority", true},
      {"private", "POST", "/authority/copyAuthority", true},
      {"private", "POST", "/authority/setDataAuthority", true},
      {"private", "POST", "/authority/getAuthorityList", false},
      // InitSysDictionaryRouter
      {"private", "POST", "/sysDictionary/createSysDictionary", true},
      {"private", "DELETE", "/sysDictionary/deleteSysDictionary", true},
      {"private", "PUT", "/sysDictionary/updateSysDictionary", true},
      {"private", "GET", "/sysDictionary/findSysDictionary", false},
      {"private", "GET", "/sysDictionary/getSysDictionaryList", false},
      // InitAutoCodeHistoryRouter: the same sub-group name as the generator's
      {"private", "POST", "/autoCode/getMeta", false},
      {"private", "POST", "/autoCode/rollback", false},
      {"private", "POST", "/autoCode/delSysHistory", false},
      {"private", "POST", "/autoCode/getSysHistory", false},
      // InitSysOperationRecordRouter: never records itself
      {"private", "POST", "/sysOperationRecord/createSysOperationRecord", false},
      {"private", "DELETE", "/sysOperationRecord/deleteSysOperationRecord", false},
      {"private", "DELETE", "/sysOperationRecord/deleteSysOperationRecordByIds", false},
      {"private", "GET", "/sysOperationRecord/findSysOperationRecord", false},
      {"private", "GET", "/sysOperationRecord/getSysOperationRecordList", false},
      // InitSysDictionaryDetailRouter
      {"private", "POST", "/sysDictionaryDetail/createSysDictionaryDetail", true},
      {"private", "DELETE", "/sysDictionaryDetail/deleteSysDictionaryDetail", true},
      {"private", "PUT", "/sysDictionaryDetail/updateSysDictionaryDetail", true},
      {"private", "GET", "/sysDictionaryDetail/findSysDictionaryDetail", false},
      {"private", "GET", "/sysDictionaryDetail/getSysDictionaryDetailList", false},
      // InitAuthorityBtnRouterRouter
      {"private", "POST", "/authorityBtn/getAuthorityBtn", false},
      {"private", "POST", "/authorityBtn/setAuthorityBtn", false},
      {"private", "POST", "/authorityBtn/canRemoveAuthorityBtn", false},
      // InitChatGptRouter
      {"private", "POST", "/chatGpt/createSK", true},
      {"private", "GET", "/chatGpt/getSK", true},
      {"private", "DELETE", "/chatGpt/deleteSK", true},
      {"private", "POST", "/chatGpt/getTable", true},
      // InitCustomerRouter
      {"private", "POST", "/customer/customer", true},
      {"private", "PUT", "/customer/customer", true},
      {"private", "DELETE", "/customer/customer", true},
      {"private", "GET", "/customer/customer", false},
      {"private", "GET", "/customer/customerList", false},
      // InitFileUploadAndDownloadRouter
      {"private", "POST", "/fileUploadAndDownload/upload", false},
      {"private", "POST", "/fileUploadAndDownload/getFileList", false},
      {"private", "POST", "/fileUploadAndDownload/deleteFile", false},
      {"private", "POST", "/fileUploadAndDownload/editFileName", false},
      {"private", "POST", "/fileUploadAndDownload/breakpointContinue", false},
      {"private", "GET", "/fileUploadAndDownload/findFile", false},
      {"private", "POST", "/fileUploadAndDownload/breakpointContinueFinish", false},
      {"private", "POST", "/fileUploadAndDownload/removeChunk", false},
      // The static trees start-up adds after the map, outside the prefix.
      {"engine", "GET", "/form-generator/*filepath", false},
      {"engine", "HEAD", "/form-generator/*filepath", false},
      {"engine", "GET", "/zh/*filepath", false},
      {"engine", "HEAD", "/zh/*filepath", false},
  };

  // Expected and actual as one line per route: method, path, chain. Every
  // chain starts with the engine's request log and recovery and ends with
  // the route's own handler.
  std::vector<std::string> expected, actual;
  for (const auto& r : want) {
    const GroupDef& g = groups.at(r.group);
    std::string mw = g.middlewares;
    if (r.recorded) mw += mw.empty() ? "9" : " 9";
    expected.push_back(std::string(r.method) + " " + g.prefix + r.path + "  [- - " + (mw.empty() ? "" : mw + " ") +
                       "-]  (" + r.group + ")");
  }
  for (const auto& route : engine.Routes()) {
    const http::HandlersChain* chain = engine.Chain(route.method, route.path);
    ASSERT_NE(chain, nullptr) << route.method << " " << route.path;
    // The group is not in the engine: take the expected row's, so that a
    // difference shows in the path or the chain, not in this label.
    std::string group = "?";
    for (const auto& r : want) {
      const GroupDef& g = groups.at(r.group);
      if (route.method == r.method && route.path == g.prefix + r.path) group = r.group;
    }
    actual.push_back(route.method + " " + route.path + "  [" + ChainText(*chain) + "]  (" + group + ")");
  }
  EXPECT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(i < actual.size() ? actual[i] : "(none)", i < expected.size() ? expected[i] : "(none)")
        << "route " << i + 1;
}

}  // namespace
}  // namespace kvz::initialize
