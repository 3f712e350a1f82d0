/*
 * Turns the services operations into HTTP replies. Each list or detail handler passes the
 * operation's Result to modules::ReadList or modules::Read with the get prefix and "success". Each
 * action passes its Status to modules::Act with the execute prefix. The handlers hold no state and
 * pass the request's unit name on unchanged. The two combined actions go through the
 * ServicesService object, whose methods run two systemctl actions in a fixed order.
 */
#include "modules/services/controller/http/services.h"

#include "modules/frame/reply.h"
#include "modules/services/service/services.h"

namespace kvz::services::controller {

namespace {

constexpr const char* kReadOk = "success";

// Res names the reply record that ReadList builds from the operation's list; the template lets the
// five list handlers share one call.
template <class Res, class List>
typed::Reply<Res> AnswerList(Result<List> list) {
  return modules::ReadList<Res>(std::move(list), modules::kPrefixGet, kReadOk);
}

typed::Message AnswerAction(const Status& st) { return modules::Act(st, modules::kPrefixExecute); }

}  // namespace

typed::Reply<model::ServicesListServiceRes> ServicesGetServiceList() {
  return AnswerList<model::ServicesListServiceRes>(service::getServiceList());
}
typed::Reply<model::ServicesListTargetRes> ServicesGetTargetList() {
  return AnswerList<model::ServicesListTargetRes>(service::getTargetList());
}
typed::Reply<model::ServicesListSocketRes> ServicesGetSocketList() {
  return AnswerList<model::ServicesListSocketRes>(service::getSocketList());
}
typed::Reply<model::ServicesListPathRes> ServicesGetPathList() {
  return AnswerList<model::ServicesListPathRes>(service::getPathList());
}
typed::Reply<model::ServicesListTimerRes> ServicesGetTimerList() {
  return AnswerList<model::ServicesListTimerRes>(service::getTimerList());
}

typed::Reply<model::ServicesDetailRes> ServicesGetDetail(const model::ServicesDetailReq& req) {
  return modules::Read(service::getServiceInfo(req.ServiceName), modules::kPrefixGet, kReadOk);
}

typed::Message ServiceStart(const model::ServicesStartReq& r) { return AnswerAction(service::startService(r.ServiceName)); }
typed::Message ServiceStop(const model::ServicesStopReq& r) { return AnswerAction(service::stopService(r.ServiceName)); }
typed::Message ServiceRestart(const model::ServicesRestartReq& r) {
  return AnswerAction(service::restartService(r.ServiceName));
}
typed::Message ServiceDisable(const model::ServicesDisableReq& r) {
  return AnswerAction(service::disableService(r.ServiceName));
}
typed::Message ServiceEnable(const model::ServicesEnableReq& r) { return AnswerAction(service::enableService(r.ServiceName)); }
// Stops the unit, then disables it; if the stop fails, the disable is not attempted.
typed::Message ServiceDisableAndStop(const model::ServicesStopReq& r) {
  return AnswerAction(service::ServicesServiceApp().ServicesStopAndDisable(r));
}
// Enables the unit, then starts it; if enabling fails, the unit is not started.
typed::Message ServiceEnableAndStart(const model::ServicesStartReq& r) {
  return AnswerAction(service::ServicesServiceApp().ServicesStartAndEnable(r));
}

}  // namespace kvz::services::controller
