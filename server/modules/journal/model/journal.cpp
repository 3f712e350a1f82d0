/*
 * Converts the list time windows to journalctl's --since text and to their display text, and turns
 * syslog priority numbers into names.
 */
#include "modules/journal/model/journal.h"

#include <string>

namespace kvz::journal::model {

std::string GetTimeFilter(JournalListTimeType t) {
  switch (t) {
    case JournalListTime7Days: return "7 days ago";
    case JournalListTime24Hours: return "24 hours ago";
    // JournalListTimeAll has no --since text, the same as any unknown value.
    default: return "";
  }
}

std::string ToString(JournalListTimeType t) {
  switch (t) {
    case JournalListTimeAll: return "所有";
    case JournalListTime7Days: return "7天内";
    case JournalListTime24Hours: return "24小时内";
    default: return "";
  }
}

std::string String(PriorityLevel p) {
  static const char* const names[] = {"Emergency", "Alert",  "Critical",      "Error",
                                      "Warning",   "Notice", "Informational", "Debug"};
  // Only 0 to 7 index the table; for example 9 gives "Unknown PriorityLevel: 9".
  if (p >= 0 && p <= 7) return names[p];
  return "Unknown PriorityLevel: " + std::to_string(static_cast<int>(p));
}

}  // namespace kvz::journal::model
