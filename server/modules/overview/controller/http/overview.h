#pragma once
// Handlers of the overview routes: the reads answer "success" with their
// report or "获取失败:" with the translated error; the settings and power
// actions answer "操作成功" or "操作失败:" with the translated error.
#include "core/typed/reply.h"
#include "modules/overview/model/overview.h"

namespace kvz::overview::controller {

typed::Reply<model::OverviewBaseInfo> OverviewGetBaseInfo();
typed::Reply<model::OverviewSystemUsage> OverviewGetSystemUsage();
typed::Reply<model::OverviewSystemHardware> OverviewGetSystemHardware();
typed::Reply<model::OverviewSystemHardwareDetail> OverviewGetSystemHardwareDetail();
typed::Reply<model::OverviewConfiguration> OverviewGetConfiguration();
typed::Message OverviewSetTime(const model::OverviewTimeSetReq& req);
typed::Message OverViewSetTuned(const model::OverviewTunedSetReq& req);
typed::Message OverViewSetHostname(const model::OverviewHostnameSetReq& req);
typed::Reply<model::OverviewCpuUsage> OverViewGetCpuUsage();
typed::Reply<model::OverviewMemoryUsage> OverViewGetMemoryUsage();
typed::Reply<model::OverviewDiskUsage> OverViewGetDiskUsage();
typed::Reply<model::OverviewNetUsage> OverViewGetNetUsage();
typed::Message OverViewRestartSystem();
typed::Message OverViewShutdownSystem();

}  // namespace kvz::overview::controller
