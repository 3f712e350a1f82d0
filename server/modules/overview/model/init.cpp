/*
 * Starts the overview table-init poller during static initialization and keeps its result.
 */
#include "modules/overview/model/init.h"

#include "modules/frame/poller.h"

namespace kvz::overview::model {
const bool tryInitOverviewTablesStarted = modules::StartTablePoller("fail to init overview DB tables");
}
