#pragma once
namespace kvz::account::model {
// Set when the table-init poller was started at process start.
extern const bool tryInitAccountTablesStarted;
}
