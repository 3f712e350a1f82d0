#pragma once
// SystemApi: the handlers of the `system` group (configuration, host report,
// self-restart).
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/system/response/sys_system.h"
#include "model/system/sys_system.h"

namespace kvz::v1::system {

struct SystemApi {
  struct ServerReply {
    response::Server server;
  };
  typed::Reply<response::SysConfigResponse> GetSystemConfig();
  typed::Message SetSystemConfig(const model::system::System& sys, http::Context& c);
  typed::Reply<ServerReply> GetServerInfo();
  typed::Message ReloadSystem();
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::SystemApi::ServerReply, KVZ_FIELD(kvz::v1::system::SystemApi::ServerReply, server));
