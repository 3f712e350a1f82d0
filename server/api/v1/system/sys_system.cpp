#include "api/v1/system/sys_system.h"

#include "service/system/sys_system.h"
#include "utils/reload.h"

namespace kvz::v1::system {

namespace {
auto& Service() { return service::system::SystemConfigServiceApp(); }
using typed::FailLogged;
}  // namespace

typed::Reply<response::SysConfigResponse> SystemApi::GetSystemConfig() {
  response::SysConfigResponse reply;
  reply.Config = Service().GetSystemConfig().Config;
  return typed::Ok(std::move(reply), "获取成功");
}

// The body was decoded once by the route for the decoder's own error text;
// the service decodes it again over the live record.
typed::Message SystemApi::SetSystemConfig(const model::system::System&, http::Context& c) {
  if (auto st = Service().SetSystemConfig(c.Body()); !st.ok()) return FailLogged("设置失败", st.error());
  return typed::Done("设置成功");
}

typed::Reply<SystemApi::ServerReply> SystemApi::GetServerInfo() {
  auto info = Service().GetServerInfo();
  if (!info.ok()) return FailLogged("获取失败", info.error());
  return typed::Ok(ServerReply{std::move(*info)}, "获取成功");
}

typed::Message SystemApi::ReloadSystem() {
  // The hang-up makes the server hand its socket to a new copy of itself;
  // when that copy cannot start, this process keeps serving.
  if (auto st = utils::Reload(); !st.ok()) return FailLogged("重启系统失败", st.error());
  return typed::Done("重启系统成功");
}

}  // namespace kvz::v1::system
