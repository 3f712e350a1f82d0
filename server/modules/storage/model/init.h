#pragma once
namespace kvz::storage::model {
// Set when the table-init poller was started at process start.
extern const bool tryInitStorageTablesStarted;
}
