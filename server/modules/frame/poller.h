#pragma once
// The table-init poller of a host module: at process start it looks for
// the main database up to 30 times, 100 ms apart; once found it migrates
// the module's tables (none: the host modules keep no tables, so the
// migration changes nothing), and a failure ends the process through the
// fatal level with the module's text. After 30 misses it gives up silently.
#include <chrono>
#include <functional>
#include <string>

#include "utils/error.h"

namespace kvz::modules {

// The loop itself, on the calling thread.
void PollTables(const std::function<bool()>& db_present, const std::function<Status()>& migrate,
                const std::string& fatal_text, int attempts = 30,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Starts the loop over KVZ_DB in a background task; answers true so that a
// module's model can start it from a static initialiser.
bool StartTablePoller(const std::string& fatal_text);

}  // namespace kvz::modules
