/*
 * Defines the journal module object: its constructor names the model's table-poller flag, and
 * RegisterRouters adds the three journal POST routes under the "journal" group.
 */
#include "modules/journal/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/journal/controller/http/journal.h"
#include "modules/journal/model/init.h"

namespace kvz::journal {

namespace {
void registerJournalRouters() {
  // Every journal route uses middleware sets 1 and 2; the order of the calls below is the order
  // the routes are recorded in.
  const router::MiddlewareSetList mw = {1, 2};
  router::RegisterRouter("journal", "list", "POST", modules::Handler(controller::JournalGetList), "日志-列表", mw, "获取日志总列表");
  // This handler takes no record, so its route never reads the body.
  router::RegisterRouter("journal", "list/service", "POST", modules::Handler(controller::JournalGetService), "日志-获取日志服务列表", mw,
                         "获取日志服务列表");
  router::RegisterRouter("journal", "service", "POST", modules::Handler(controller::JournalGetListByService), "日志-服务获取列表", mw,
                         "通过服务获取日志列表");
}
}  // namespace

MdJournalSite::MdJournalSite() { (void)model::tryInitJournalTablesStarted; }

Status MdJournalSite::RegisterRouters() {
  registerJournalRouters();
  return Ok();
}

// A function-local static: one module object, built on the first call.
MdJournalSite* instance() {
  static MdJournalSite m;
  return &m;
}

}  // namespace kvz::journal
