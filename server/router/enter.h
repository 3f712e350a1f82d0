#pragma once
// RouterGroupApp: the router set-up functions of the admin areas, each
// adding one named sub-group with its routes to the group it is given.
#include "core/http/engine.h"

namespace kvz::router_app {

using Group = http::RouterGroup;

struct SystemRouterGroup {
  Group* InitBaseRouter(Group* router);
  Group* InitInitRouter(Group* router);
  Group* InitApiRouter(Group* router, Group* public_router);
  Group* InitJwtRouter(Group* router);
  Group* InitUserRouter(Group* router);
  Group* InitMenuRouter(Group* router);
  Group* InitSystemRouter(Group* router);
  Group* InitCasbinRouter(Group* router);
  Group* InitAutoCodeRouter(Group* router);
  Group* InitAuthorityRouter(Group* router);
  Group* InitSysDictionaryRouter(Group* router);
  Group* InitAutoCodeHistoryRouter(Group* router);
  Group* InitSysOperationRecordRouter(Group* router);
  Group* InitSysDictionaryDetailRouter(Group* router);
  Group* InitAuthorityBtnRouterRouter(Group* router);
  Group* InitChatGptRouter(Group* router);
};

struct ExampleRouterGroup {
  Group* InitCustomerRouter(Group* router);
  Group* InitFileUploadAndDownloadRouter(Group* router);
};

struct RouterGroup {
  SystemRouterGroup System;
  ExampleRouterGroup Example;
};

inline RouterGroup RouterGroupApp;

}  // namespace kvz::router_app
