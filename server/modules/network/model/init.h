#pragma once
namespace kvz::network::model {
// Set when the table-init poller was started at process start.
extern const bool tryInitNetworkTablesStarted;
}
