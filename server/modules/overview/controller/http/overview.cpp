/*
 * HTTP handlers of the overview routes. Each read passes the service's result to Read with
 * kPrefixGet and the "success" text, and each action passes its status to Act with kPrefixOperate.
 * Most calls go through the shared overview service object, but setting the tuned profile or the
 * host name calls a free service function instead.
 */
#include "modules/overview/controller/http/overview.h"

#include "modules/frame/reply.h"
#include "modules/overview/service/overview_service.h"

namespace kvz::overview::controller {

namespace {

// The message text every successful read passes to Read.
constexpr const char* kReadOk = "success";
using modules::Act;
using modules::kPrefixGet;
using modules::kPrefixOperate;
using modules::Read;

// Every handler reaches the service through this accessor, which returns a const reference to
// OverviewServiceApp's object.
const service::OverviewService& App() { return service::OverviewServiceApp(); }

}  // namespace

typed::Reply<model::OverviewBaseInfo> OverviewGetBaseInfo() { return Read(App().OverviewGetBaeInfo(), kPrefixGet, kReadOk); }
typed::Reply<model::OverviewSystemUsage> OverviewGetSystemUsage() {
  return Read(App().OverviewGetSystemUsage(), kPrefixGet, kReadOk);
}
typed::Reply<model::OverviewSystemHardware> OverviewGetSystemHardware() {
  return Read(App().OverviewGetSystemHardware(), kPrefixGet, kReadOk);
}
typed::Reply<model::OverviewSystemHardwareDetail> OverviewGetSystemHardwareDetail() {
  return Read(App().OverviewGetSystemHardwareDetail(), kPrefixGet, kReadOk);
}
typed::Reply<model::OverviewConfiguration> OverviewGetConfiguration() {
  return Read(App().OverviewGetConfiguration(), kPrefixGet, kReadOk);
}

// The decoded request is handed to the service whole, with no checks here.
typed::Message OverviewSetTime(const model::OverviewTimeSetReq& r) { return Act(App().OverviewSetTime(r), kPrefixOperate); }
// The profile and the host name are passed as the request carries them, with no validation in the
// handler.
typed::Message OverViewSetTuned(const model::OverviewTunedSetReq& r) {
  return Act(service::setTunedProfile(r.Profile), kPrefixOperate);
}
typed::Message OverViewSetHostname(const model::OverviewHostnameSetReq& r) {
  return Act(service::setHostname(r.Hostname), kPrefixOperate);
}

// The four usage reads follow the same pattern as the reports above, each returning a reading
// together with its time.
typed::Reply<model::OverviewCpuUsage> OverViewGetCpuUsage() { return Read(App().OverViewGetCpuUsage(), kPrefixGet, kReadOk); }
typed::Reply<model::OverviewMemoryUsage> OverViewGetMemoryUsage() {
  return Read(App().OverViewGetMemoryUsage(), kPrefixGet, kReadOk);
}
typed::Reply<model::OverviewDiskUsage> OverViewGetDiskUsage() { return Read(App().OverViewGetDiskUsage(), kPrefixGet, kReadOk); }
typed::Reply<model::OverviewNetUsage> OverViewGetNetUsage() { return Read(App().OverViewGetNetUsage(), kPrefixGet, kReadOk); }

// The power routes read no body; they fail only when the program is missing.
typed::Message OverViewRestartSystem() { return Act(App().OverViewRestartSystem(), kPrefixOperate); }
typed::Message OverViewShutdownSystem() { return Act(App().OverViewShutdownSystem(), kPrefixOperate); }

}  // namespace kvz::overview::controller
