#pragma once
// The process logger's interface. The cores that encode and write entries
// are built by core::Zap from the zap section; until then entries go to
// standard output in console form.
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace kvz::global {

enum class Level { Debug = 0, Info, Warn, Error, DPanic, Panic, Fatal };

std::string_view LevelName(Level l);

// A field value written with its structure. Json holds an already encoded
// JSON text (records, lists, maps).
struct Json { std::string text; };
struct Seconds { std::chrono::nanoseconds d; };  // written as float seconds

struct Field {
  std::string key;
  std::variant<std::string, int64_t, uint64_t, double, bool, Seconds, Json> value;
};

inline Field String(std::string key, std::string v) { return {std::move(key), std::move(v)}; }
inline Field Int(std::string key, int64_t v) { return {std::move(key), v}; }
inline Field Uint(std::string key, uint64_t v) { return {std::move(key), v}; }
inline Field Float(std::string key, double v) { return {std::move(key), v}; }
inline Field Bool(std::string key, bool v) { return {std::move(key), v}; }
inline Field Duration(std::string key, std::chrono::nanoseconds d) { return {std::move(key), Seconds{d}}; }
inline Field Any(std::string key, std::string json_text) { return {std::move(key), Json{std::move(json_text)}}; }
inline Field Err(const Error& e) { return {"error", e.text()}; }
inline Field Err(std::string text) { return {"error", std::move(text)}; }

struct Entry {
  Level level;
  std::chrono::system_clock::time_point time;
  std::string_view message;
  const std::vector<Field>& fields;
  std::source_location caller;
};

// One destination: accepts some levels and writes their entries.
class Core {
 public:
  virtual ~Core() = default;
  virtual bool Enabled(Level l) const = 0;
  virtual void Write(const Entry& e) = 0;
  virtual void Sync() {}
};

class Logger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  Logger() = default;
  explicit Logger(std::vector<std::shared_ptr<Core>> cores, bool with_caller = false)
      : cores_(std::move(cores)), with_caller_(with_caller) {}

  bool WithCaller() const { return with_caller_; }

  void Log(Level l, std::string_view msg, std::vector<Field> fields = {},
           std::source_location loc = std::source_location::current());

  void Debug(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current()) { Log(Level::Debug, m, std::move(f), l); }
  void Info(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current()) { Log(Level::Info, m, std::move(f), l); }
  void Warn(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current()) { Log(Level::Warn, m, std::move(f), l); }
  void Error(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current()) { Log(Level::Error, m, std::move(f), l); }
  void DPanic(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current()) { Log(Level::DPanic, m, std::move(f), l); }
  // Writes the entry, then throws std::runtime_error with the message.
  void Panic(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current()) { Log(Level::Panic, m, std::move(f), l); }
  // Writes the entry, then ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view m, std::vector<Field> f = {}, std::source_location l = std::source_location::current());

  void Sync();

  // Tests replace the clock to place entries on a chosen day.
  void SetClock(Clock c) { clock_ = std::move(c); }

 private:
  std::vector<std::shared_ptr<Core>> cores_;
  bool with_caller_ = false;
  Clock clock_;
};

}  // namespace kvz::global
