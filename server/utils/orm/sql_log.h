#pragma once
// The SQL statement log: one entry per statement on standard output, each
// preceded by "\r\n" and the local date and time, coloured; statements at or
// above the slow mark are flagged. Values of secret columns are masked.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"
#include "utils/orm/value.h"

namespace kvz::orm {

class Dialect;

enum class LogLevel { Silent = 1, Error = 2, Warn = 3, Info = 4 };

// "silent"/"Silent", "error"/"Error", "warn"/"Warn"; anything else is Info.
LogLevel ParseLogMode(std::string_view mode);

struct LogConfig {
  LogLevel level = LogLevel::Info;
  std::chrono::nanoseconds slow = std::chrono::milliseconds(200);
  // Receives each whole entry; empty: standard output.
  std::function<void(const std::string&)> sink;
};

inline constexpr std::string_view kSecretMask = "'******'";

// The log never holds a whole large statement or value (a 60 MB body bound
// to a statement would otherwise be copied into the log and onto the
// terminal): a value is shown by its first kMaxLoggedValue bytes, a
// statement by its first kMaxLoggedStatement bytes, each with a marker.
inline constexpr size_t kMaxLoggedValue = 256;
inline constexpr size_t kMaxLoggedStatement = 4096;
inline constexpr std::string_view kStatementCutMarker = "...[statement cut at 4096 bytes]";

// The statement with its values in place, for the log only (never run).
// Large values are cut; the text stops growing soon after the statement
// limit, which LogStatement then applies.
std::string RenderSql(const std::string& sql, const std::vector<Value>& vals, const Dialect& d);

// The entry text of a statement: the first kMaxLoggedStatement bytes and
// the marker when it is longer.
std::string CutStatement(std::string_view rendered);

// rows < 0: not known.
void LogStatement(const LogConfig& cfg, const std::string& rendered, std::chrono::nanoseconds elapsed, int64_t rows,
                  const Error* err);

// One entry's text, as LogStatement writes it.
std::string FormatEntry(std::string_view stamp, const std::string& rendered, std::chrono::nanoseconds elapsed,
                        int64_t rows, const Error* err, bool slow, std::chrono::nanoseconds slow_mark);

}  // namespace kvz::orm
