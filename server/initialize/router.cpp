#include "initialize/router.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "config/config.h"
#include "core/router/router.h"
#include "core/typed/docs.h"
#include "global/config.h"
#include "global/log.h"
#include "plugin/email/main.h"
#include "router/enter.h"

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
