#pragma once
// The zap section: how the process logger writes its entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "global/logger.h"
#include "utils/record/record.h"

namespace kvz::config {

// How a level is printed in an entry.
enum class LevelEncoder { Lowercase, LowercaseColor, Capital, CapitalColor };

struct Zap {
  std::string Level;          // lowest level written, any letter case
  std::string Prefix;         // in front of every time stamp
  std::string Format;         // "json" for JSON lines, anything else console lines
  std::string Director;       // directory of the log files
  std::string EncodeLevel;    // "LowercaseLevelEncoder", "CapitalColorLevelEncoder", ...
  std::string StacktraceKey;  // key a stack trace would be written under
  int64_t MaxAge = 0;         // days log files are kept; 0 or less: 7
  bool ShowLine = false;      // entries carry the caller's source position
  bool LogInConsole = false;  // every entry is also copied to standard output

  // The level Level names; unknown or empty text gives debug. Level is
  // replaced by its lower-case form in this record: start-up calls this on
  // its copy of the live section and publishes the result.
  global::Level TransportLevel();
  // The level Level names, without changing anything.
  global::Level LevelValue() const;
  LevelEncoder ZapEncodeLevel() const;
};

// The level a name gives after lower-casing: "warn" -> Warn, "fatal" -> Fatal;
// any other text, the empty one included, gives Debug.
global::Level LevelFromName(std::string_view name);

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Zap,
  KVZ_FIELD(kvz::config::Zap, Level).key("level"),
  KVZ_FIELD(kvz::config::Zap, Prefix).key("prefix"),
  KVZ_FIELD(kvz::config::Zap, Format).key("format"),
  KVZ_FIELD(kvz::config::Zap, Director).key("director"),
  KVZ_FIELD(kvz::config::Zap, EncodeLevel).key("encode-level"),
  KVZ_FIELD(kvz::config::Zap, StacktraceKey).key("stacktrace-key"),
  KVZ_FIELD(kvz::config::Zap, MaxAge).key("max-age"),
  KVZ_FIELD(kvz::config::Zap, ShowLine).key("show-line"),
  KVZ_FIELD(kvz::config::Zap, LogInConsole).key("log-in-console"));
