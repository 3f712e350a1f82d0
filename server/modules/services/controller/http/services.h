#pragma once
// Handlers of the services routes: the lists and the detail answer
// "success" with their reply or "获取失败:" with the translated error; the
// actions answer "操作成功" or "执行失败:" with the translated error.
#include "core/typed/reply.h"
#include "modules/services/model/services.h"

namespace kvz::services::controller {

typed::Reply<model::ServicesListServiceRes> ServicesGetServiceList();
typed::Reply<model::ServicesListTargetRes> ServicesGetTargetList();
typed::Reply<model::ServicesListSocketRes> ServicesGetSocketList();
typed::Reply<model::ServicesListPathRes> ServicesGetPathList();
typed::Reply<model::ServicesListTimerRes> ServicesGetTimerList();
typed::Reply<model::ServicesDetailRes> ServicesGetDetail(const model::ServicesDetailReq& req);
typed::Message ServiceStart(const model::ServicesStartReq& r);
typed::Message ServiceStop(const model::ServicesStopReq& r);
typed::Message ServiceRestart(const model::ServicesRestartReq& r);
typed::Message ServiceDisable(const model::ServicesDisableReq& r);
typed::Message ServiceEnable(const model::ServicesEnableReq& r);
typed::Message ServiceDisableAndStop(const model::ServicesStopReq& r);
typed::Message ServiceEnableAndStart(const model::ServicesStartReq& r);

}  // namespace kvz::services::controller
