#pragma once
// The entry formats of the log files: JSON lines and tab-separated console
// lines, with the fixed time layout.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/zap.h"
#include "global/logger.h"

namespace kvz::core::internal {

struct EncoderConfig {
  std::string MessageKey = "message";
  std::string LevelKey = "level";
  std::string TimeKey = "time";
  std::string NameKey = "logger";    // the logger has no name: never written
  std::string CallerKey = "caller";  // written only when WithCaller
  std::string StacktraceKey;         // no entry carries a stack trace
  std::string LineEnding = "\n";
  std::string TimePrefix;
  config::LevelEncoder EncodeLevel = config::LevelEncoder::Lowercase;
  bool WithCaller = false;
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  // One whole line, line ending included.
  virtual std::string Encode(const global::Entry& e) const = 0;
};

EncoderConfig GetEncoderConfig(const config::Zap& zap);
// JSON lines when zap.format is exactly "json", console lines otherwise.
std::unique_ptr<Encoder> GetEncoder(const config::Zap& zap);

// prefix + local "2006/01/02 - 15:04:05.000".
std::string CustomTimeEncoder(std::chrono::system_clock::time_point t, std::string_view prefix);

// The level's text in one of the four encode-level forms.
std::string LevelText(global::Level l, config::LevelEncoder enc);

// The fields as one JSON object ("{}" when there are none).
std::string FieldsJson(const std::vector<global::Field>& fields);

}  // namespace kvz::core::internal
