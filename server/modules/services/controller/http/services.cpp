#include "modules/services/controller/http/services.h"

#include "core/http/context.h"
#include "modules/frame/bind.h"
#include "modules/frame/reply.h"
#include "modules/services/service/services.h"

namespace kvz::services::controller {

namespace {

constexpr const char* kReadOk = "success";

template <class Res, class List>
void AnswerList(http::Context& c, Result<List> list) {
  if (!list.ok()) return modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(list.error()));
  Res res;
  res.list = std::move(*list);
  modules::OkWithDetailed(c, res, kReadOk);
}

template <class Req, class Op>
void AnswerAction(http::Context& c, Op op) {
  Req req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  if (auto st = op(req); !st.ok())
    return modules::FailWithMessage(c, modules::kPrefixExecute + modules::TransExecErrText(st.error()));
  modules::Ok(c);
}

}  // namespace

void ServicesGetServiceList(http::Context& c) {
  AnswerList<model::ServicesListServiceRes>(c, service::getServiceList());
}
void ServicesGetTargetList(http::Context& c) { AnswerList<model::ServicesListTargetRes>(c, service::getTargetList()); }
void ServicesGetSocketList(http::Context& c) { AnswerList<model::ServicesListSocketRes>(c, service::getSocketList()); }
void ServicesGetPathList(http::Context& c) { AnswerList<model::ServicesListPathRes>(c, service::getPathList()); }
void ServicesGetTimerList(http::Context& c) { AnswerList<model::ServicesListTimerRes>(c, service::getTimerList()); }

void ServicesGetDetail(http::Context& c) {
  model::ServicesDetailReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  auto res = service::getServiceInfo(req.ServiceName);
  if (!res.ok()) return modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

void ServiceStart(http::Context& c) {
  AnswerAction<model::ServicesStartReq>(c, [](const auto& r) { return service::startService(r.ServiceName); });
}
void ServiceStop(http::Context& c) {
  AnswerAction<model::ServicesStopReq>(c, [](const auto& r) { return service::stopService(r.ServiceName); });
}
void ServiceRestart(http::Context& c) {
  AnswerAction<model::ServicesRestartReq>(c, [](const auto& r) { return service::restartService(r.ServiceName); });
}
void ServiceDisable(http::Context& c) {
  AnswerAction<model::ServicesDisableReq>(c, [](const auto& r) { return service::disableService(r.ServiceName); });
}
void ServiceEnable(http::Context& c) {
  AnswerAction<model::ServicesEnableReq>(c, [](const auto& r) { return service::enableService(r.ServiceName); });
}
void ServiceDisableAndStop(http::Context& c) {
  AnswerAction<model::ServicesStopReq>(
      c, [](const auto& r) { return service::ServicesServiceApp().ServicesStopAndDisable(r); });
}
void ServiceEnableAndStart(http::Context& c) {
  AnswerAction<model::ServicesStartReq>(
      c, [](const auto& r) { return service::ServicesServiceApp().ServicesStartAndEnable(r); });
}

}  // namespace kvz::services::controller
