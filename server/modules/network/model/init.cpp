/*
 * Runs StartTablePoller during static initialization and keeps the flag it returns.
 */
#include "modules/network/model/init.h"

#include "modules/frame/poller.h"

namespace kvz::network::model {
const bool tryInitNetworkTablesStarted = modules::StartTablePoller("fail to init network DB tables");
}
