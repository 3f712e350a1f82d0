#include "modules/overview/controller/http/overview.h"

#include "core/http/context.h"
#include "modules/frame/bind.h"
#include "modules/frame/reply.h"
#include "modules/overview/service/overview_service.h"

namespace kvz::overview::controller {

namespace {

constexpr const char* kReadOk = "success";

template <class T>
void AnswerRead(http::Context& c, const Result<T>& res) {
  if (!res.ok()) return modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

void AnswerAction(http::Context& c, const Status& st) {
  if (!st.ok()) return modules::FailWithMessage(c, modules::kPrefixOperate + modules::TransExecErrText(st.error()));
  modules::Ok(c);
}

template <class Req, class Op>
void BindAndAct(http::Context& c, Op op) {
  Req req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  AnswerAction(c, op(req));
}

const service::OverviewService& App() { return service::OverviewServiceApp(); }

}  // namespace

void OverviewGetBaseInfo(http::Context& c) { AnswerRead(c, App().OverviewGetBaeInfo()); }
void OverviewGetSystemUsage(http::Context& c) { AnswerRead(c, App().OverviewGetSystemUsage()); }
void OverviewGetSystemHardware(http::Context& c) { AnswerRead(c, App().OverviewGetSystemHardware()); }
void OverviewGetSystemHardwareDetail(http::Context& c) { AnswerRead(c, App().OverviewGetSystemHardwareDetail()); }
void OverviewGetConfiguration(http::Context& c) { AnswerRead(c, App().OverviewGetConfiguration()); }

void OverviewSetTime(http::Context& c) {
  BindAndAct<model::OverviewTimeSetReq>(c, [](const auto& r) { return App().OverviewSetTime(r); });
}
void OverViewSetTuned(http::Context& c) {
  BindAndAct<model::OverviewTunedSetReq>(c, [](const auto& r) { return service::setTunedProfile(r.Profile); });
}
void OverViewSetHostname(http::Context& c) {
  BindAndAct<model::OverviewHostnameSetReq>(c, [](const auto& r) { return service::setHostname(r.Hostname); });
}

void OverViewGetCpuUsage(http::Context& c) { AnswerRead(c, App().OverViewGetCpuUsage()); }
void OverViewGetMemoryUsage(http::Context& c) { AnswerRead(c, App().OverViewGetMemoryUsage()); }
void OverViewGetDiskUsage(http::Context& c) { AnswerRead(c, App().OverViewGetDiskUsage()); }
void OverViewGetNetUsage(http::Context& c) { AnswerRead(c, App().OverViewGetNetUsage()); }

// The power routes read no body; they fail only when the program is missing.
void OverViewRestartSystem(http::Context& c) { AnswerAction(c, App().OverViewRestartSystem()); }
void OverViewShutdownSystem(http::Context& c) { AnswerAction(c, App().OverViewShutdownSystem()); }

}  // namespace kvz::overview::controller
