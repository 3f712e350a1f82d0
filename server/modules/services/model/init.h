#pragma once
namespace kvz::services::model {
// Set when the table-init poller was started at process start.
extern const bool tryInitServicesTablesStarted;
}
