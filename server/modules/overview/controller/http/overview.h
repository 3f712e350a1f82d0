#pragma once
// Handlers of the overview routes: the reads answer "success" with their
// report or "获取失败:" with the translated error; the settings and power
// actions answer "操作成功" or "操作失败:" with the translated error.
namespace kvz::http {
class Context;
}

namespace kvz::overview::controller {

void OverviewGetBaseInfo(http::Context& c);
void OverviewGetSystemUsage(http::Context& c);
void OverviewGetSystemHardware(http::Context& c);
void OverviewGetSystemHardwareDetail(http::Context& c);
void OverviewGetConfiguration(http::Context& c);
void OverviewSetTime(http::Context& c);
void OverViewSetTuned(http::Context& c);
void OverViewSetHostname(http::Context& c);
void OverViewGetCpuUsage(http::Context& c);
void OverViewGetMemoryUsage(http::Context& c);
void OverViewGetDiskUsage(http::Context& c);
void OverViewGetNetUsage(http::Context& c);
void OverViewRestartSystem(http::Context& c);
void OverViewShutdownSystem(http::Context& c);

}  // namespace kvz::overview::controller
