/*
 * Starts the table-init poller during static initialization and keeps its result.
 */
#include "modules/services/model/init.h"

#include "modules/frame/poller.h"

namespace kvz::services::model {
const bool tryInitServicesTablesStarted = modules::StartTablePoller("fail to init services DB tables");
}
