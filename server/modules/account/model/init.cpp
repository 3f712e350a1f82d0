/*
 * Starts the account table poller during static initialization and keeps its result.
 */
#include "modules/account/model/init.h"

#include "modules/frame/poller.h"

namespace kvz::account::model {
const bool tryInitAccountTablesStarted = modules::StartTablePoller("fail to init account DB tables");
}
