#pragma once
namespace kvz::journal::model {
// Set when the table-init poller was started at process start.
extern const bool tryInitJournalTablesStarted;
}
