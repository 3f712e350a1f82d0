/*
 * Probes for the main database up to a fixed number of times, migrating once when it appears and
 * ending the process at the fatal level if the migration fails.
 */
#include "modules/frame/poller.h"

#include <thread>

#include "global/log.h"
#include "modules/frame/db_glue.h"

namespace kvz::modules {

void PollTables(const std::function<bool()>& db_present, const std::function<Status()>& migrate,
                const std::string& fatal_text, int attempts, std::chrono::milliseconds interval) {
  for (int i = 0; i < attempts; ++i) {
    if (db_present()) {
      if (auto st = migrate(); !st.ok()) global::KVZ_LOG().Fatal(fatal_text, {global::Err(st.error())});
      return;
    }
    std::this_thread::sleep_for(interval);
  }
}

bool StartTablePoller(const std::string& fatal_text) {
  // fatal_text is captured by value because the detached thread can outlive the caller's string.
  std::thread([fatal_text] { PollTables(MainDbPresent, MigrateNoTables, fatal_text); }).detach();
  return true;
}

}  // namespace kvz::modules
