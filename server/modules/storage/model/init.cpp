/*
 * Starts the storage table poller during static initialization and keeps whether it started.
 */
#include "modules/storage/model/init.h"

#include "modules/frame/poller.h"

namespace kvz::storage::model {
const bool tryInitStorageTablesStarted = modules::StartTablePoller("fail to init storage DB tables");
}
