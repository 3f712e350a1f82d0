#pragma once
// Handlers of the journal routes: each takes its record, calls the service
// operation of the same name and answers "获取成功" with the reply, or the
// translated error text alone.
#include "core/typed/reply.h"
#include "modules/journal/model/journal.h"

namespace kvz::journal::controller {

typed::Reply<model::JournalListRes> JournalGetList(const model::JournalListReq& req);
typed::Reply<model::JournalServiceRes> JournalGetService();
typed::Reply<model::JournalListByServiceRes> JournalGetListByService(const model::JournalListByServiceReq& req);

}  // namespace kvz::journal::controller
