#include "modules/journal/controller/http/journal.h"

#include "core/http/context.h"
#include "modules/frame/bind.h"
#include "modules/frame/reply.h"
#include "modules/journal/service/journal.h"

namespace kvz::journal::controller {

namespace {
constexpr const char* kReadOk = "获取成功";
}

void JournalGetList(http::Context& c) {
  model::JournalListReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  auto res = service::JournalServiceApp().JournalGetList(req);
  if (!res.ok()) return modules::FailWithMessage(c, modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

void JournalGetService(http::Context& c) {
  auto res = service::JournalServiceApp().JournalGetService();
  if (!res.ok()) return modules::FailWithMessage(c, modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

void JournalGetListByService(http::Context& c) {
  model::JournalListByServiceReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  auto res = service::JournalServiceApp().JournalGetListByService(req);
  if (!res.ok()) return modules::FailWithMessage(c, modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

}  // namespace kvz::journal::controller
