#include "initialize/router.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "config/config.h"
#include "core/router/router.h"
#include "core/typed/docs.h"
#include "global/config.h"
#include "global/log.h"
#include "plugin/email/main.h"
#include "router/enter.h"
#include "source/system/api.h"

namespace kvz::initialize {

namespace {

// The token check (1) and the access policy (2), as the private groups
// carry them.
void UseAuth(http::RouterGroup* g) {
  for (uint16_t n : {1, 2}) {
    http::HandlerFunc h;
    if (router::MakeMiddleware(n, h)) g->Use(std::move(h));
  }
}

// Plug-ins live as long as the process: their routes hold them.
std::vector<std::unique_ptr<plugin::Plugin>>& Plugins() {
  static std::vector<std::unique_ptr<plugin::Plugin>> p;
  return p;
}

// Routes that no access policy names are not in the API registry: the
// public routes of the set-up and the log-in, the cache refresh that needs
// only a token, the restart, and the e-mail plug-in's send route, which the
// registry seeds under another name: their summaries.
struct PublicRoute {
  const char* method;
  const char* path;
  const char* group;
  const char* description;
};
constexpr PublicRoute kPublicRoutes[] = {
    {"GET", "/health", "health", "服务健康检查"},
    {"POST", "/base/captcha", "base", "获取验证码"},
    {"GET", "/base/env_status", "base", "获取安装状态"},
    {"POST", "/base/set_admin", "base", "设置管理员"},
    {"POST", "/init/initdb", "init", "初始化数据库"},
    {"POST", "/init/checkdb", "init", "检测是否需要初始化数据库"},
    {"GET", "/api/freshCasbin", "api", "刷新casbin缓存"},
    {"POST", "/email/sendEmail", "email", "发送邮件"},
    {"POST", "/system/reloadSystem", "系统服务", "重启服务"},
};

// Every route takes the API registry's group and description of its path
// and method (the seeded rows; routes registered with the registry carry
// theirs already), for the API description and the route list.
void DescribeRoutes(http::Engine& engine, const std::string& prefix) {
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> rows;
  for (const auto& a : source::SeedApis()) rows[{a.method, a.path}] = {a.group, a.description};
  for (const auto& p : kPublicRoutes) rows[{p.method, p.path}] = {p.group, p.description};
  for (const auto& r : engine.Routes()) {
    if (!r.description.empty()) continue;
    std::string rel = r.path;
    if (!prefix.empty() && rel.rfind(prefix, 0) == 0) rel = rel.substr(prefix.size());
    if (rel.empty() || rel[0] != '/') rel = "/" + rel;
    auto it = rows.find({r.method, rel});
    if (it != rows.end()) engine.Document(r.method, r.path, it->second.first, it->second.second);
  }
}

}  // namespace

http::RouterGroup* PluginInit(http::RouterGroup* group, std::initializer_list<plugin::Plugin*> plugins) {
  for (plugin::Plugin* p : plugins) p->Register(group->Group(p->RouterPath()));
  return group;
}

http::RouterGroup* InstallPlugin(http::Engine& engine) {
  http::RouterGroup* public_group = engine.Group("");
  std::printf("无鉴权插件安装==》 %s\n", public_group->Describe().c_str());
  http::RouterGroup* private_group = engine.Group("");
  std::printf("鉴权插件安装==》 %s\n", private_group->Describe().c_str());
  std::fflush(stdout);
  UseAuth(private_group);
  auto cfg = global::KVZ_CONFIG();
  const auto& e = cfg->Email;
  Plugins().push_back(email::CreateEmailPlug(e.To, e.From, e.Host, e.Secret, e.Nickname,
                                             static_cast<int>(e.Port), e.IsSSL));
  PluginInit(private_group, {Plugins().back().get()});
  return private_group;
}

http::Engine& Routers() {
  http::Engine& engine = router::DefaultEngine();
  InstallPlugin(engine);
  auto cfg = global::KVZ_CONFIG();
  const std::string& prefix = cfg->System.RouterPrefix;
  auto& sys = router_app::RouterGroupApp.System;
  auto& example = router_app::RouterGroupApp.Example;

  http::RouterGroup* public_group = engine.Group(prefix);
  // Answers whenever the process serves, with or without a database.
  public_group->GET("/health", http::NonBlocking([](http::Context& c) { c.JSONText(200, "\"ok\""); }));
  // Not an envelope: the plain JSON text "ok".
  typed::OperationDoc health;
  health.reply = [](typed::Components&) { return record::ojson{{"type", "string"}, {"enum", {"ok"}}}; };
  health.envelope = false;
  typed::FileDoc(engine, "GET", engine.Routes().back().path, std::move(health));
  sys.InitBaseRouter(public_group);
  sys.InitInitRouter(public_group);

  http::RouterGroup* private_group = engine.Group(prefix);
  UseAuth(private_group);
  sys.InitApiRouter(private_group, public_group);
  sys.InitJwtRouter(private_group);
  sys.InitUserRouter(private_group);
  sys.InitMenuRouter(private_group);
  sys.InitSystemRouter(private_group);
  sys.InitCasbinRouter(private_group);
  sys.InitAutoCodeRouter(private_group);
  sys.InitAuthorityRouter(private_group);
  sys.InitSysDictionaryRouter(private_group);
  sys.InitAutoCodeHistoryRouter(private_group);
  sys.InitSysOperationRecordRouter(private_group);
  sys.InitSysDictionaryDetailRouter(private_group);
  sys.InitAuthorityBtnRouterRouter(private_group);
  sys.InitChatGptRouter(private_group);
  example.InitCustomerRouter(private_group);
  example.InitFileUploadAndDownloadRouter(private_group);

  DescribeRoutes(engine, http::CleanPath(prefix) == "/" ? std::string() : http::CleanPath(prefix));
  global::KVZ_LOG().Info("system router register success");
  return engine;
}

void AddStaticTrees(http::Engine& engine) {
  engine.Static("/form-generator", "./resource/page");
  struct stat st {};
  if (::stat("./resource/dist", &st) == 0) engine.Static("/zh", "./resource/dist");
  else engine.Static("/zh", kInstalledDist);
}

}  // namespace kvz::initialize
