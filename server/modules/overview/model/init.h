#pragma once
namespace kvz::overview::model {
// Set when the table-init poller was started at process start.
extern const bool tryInitOverviewTablesStarted;
}
