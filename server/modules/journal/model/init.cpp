/*
 * Calls modules::StartTablePoller once during static initialization and keeps its result.
 */
#include "modules/journal/model/init.h"

#include "modules/frame/poller.h"

namespace kvz::journal::model {
const bool tryInitJournalTablesStarted = modules::StartTablePoller("fail to init journal DB tables");
}
