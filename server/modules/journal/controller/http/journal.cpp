/*
 * HTTP handlers for the journal routes: each passes its record to the shared journal service and
 * wraps the result as a read reply.
 */
#include "modules/journal/controller/http/journal.h"

#include "modules/frame/reply.h"
#include "modules/journal/service/journal.h"

namespace kvz::journal::controller {

namespace {
constexpr const char* kReadOk = "获取成功";
}

typed::Reply<model::JournalListRes> JournalGetList(const model::JournalListReq& req) {
  // The empty prefix means a failure answers only the translated error text, as in the tests'
  // reply "exit status 1".
  return modules::Read(service::JournalServiceApp().JournalGetList(req), "", kReadOk);
}

typed::Reply<model::JournalServiceRes> JournalGetService() {
  return modules::Read(service::JournalServiceApp().JournalGetService(), "", kReadOk);
}

typed::Reply<model::JournalListByServiceRes> JournalGetListByService(const model::JournalListByServiceReq& req) {
  return modules::Read(service::JournalServiceApp().JournalGetListByService(req), "", kReadOk);
}

}  // namespace kvz::journal::controller
