#include "api/v1/system/sys_system.h"

#include <string>

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "model/system/response/sys_system.h"
#include "model/system/sys_system.h"
#include "service/system/sys_system.h"
#include "utils/reload.h"

namespace kvz::v1::system {

namespace {

auto& Service() { return service::system::SystemConfigServiceApp(); }

void Fail(http::Context& c, const std::string& text, const Error& err) {
  global::KVZ_LOG().Error(text + "!", {global::Err(err)});
  response::FailWithMessage(text, c);
}

}  // namespace

void SystemApi::GetSystemConfig(http::Context& c) {
  response::SysConfigResponse reply;
  reply.Config = Service().GetSystemConfig().Config;
  response::OkWithDetailed(reply, "获取成功", c);
}

void SystemApi::SetSystemConfig(http::Context& c) {
  // Decoded here once for the decoder's own error text; the service decodes
  // it again over the live record.
  model::system::System sys;
  if (auto st = http::ShouldBindJSON(c, sys); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().SetSystemConfig(c.Body()); !st.ok()) return Fail(c, "设置失败", st.error());
  response::OkWithMessage("设置成功", c);
}

void SystemApi::GetServerInfo(http::Context& c) {
  auto info = Service().GetServerInfo();
  if (!info.ok()) return Fail(c, "获取失败", info.error());
  record::ojson data = record::ojson::object();
  data["server"] = record::ToJson(*info);
  response::OkWithDetailed(data, "获取成功", c);
}

void SystemApi::ReloadSystem(http::Context& c) {
  // The hang-up makes the server hand its socket to a new copy of itself;
  // when that copy cannot start, this process keeps serving.
  if (auto st = utils::Reload(); !st.ok()) return Fail(c, "重启系统失败", st.error());
  response::OkWithMessage("重启系统成功", c);
}

}  // namespace kvz::v1::system
