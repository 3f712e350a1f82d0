#pragma once
// Handlers of the services routes: the lists and the detail answer
// "success" with their reply or "获取失败:" with the translated error; the
// actions answer "操作成功" or "执行失败:" with the translated error.
namespace kvz::http {
class Context;
}

namespace kvz::services::controller {

void ServicesGetServiceList(http::Context& c);
void ServicesGetTargetList(http::Context& c);
void ServicesGetSocketList(http::Context& c);
void ServicesGetPathList(http::Context& c);
void ServicesGetTimerList(http::Context& c);
void ServicesGetDetail(http::Context& c);
void ServiceStart(http::Context& c);
void ServiceStop(http::Context& c);
void ServiceRestart(http::Context& c);
void ServiceDisable(http::Context& c);
void ServiceEnable(http::Context& c);
void ServiceDisableAndStop(http::Context& c);
void ServiceEnableAndStart(http::Context& c);

}  // namespace kvz::services::controller
