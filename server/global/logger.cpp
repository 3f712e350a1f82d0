/*
 * Fans each log entry out to the logger's cores, formats the console lines used before start-up,
 * and keeps the process logger swappable. KVZ_LOG reads an atomic raw pointer without locking.
 * SetLogger, under a mutex, first files the new logger in a list that keeps every installed logger
 * alive, then publishes its pointer, so a reference taken before a swap stays usable. Until
 * SetLogger runs, the pointer names a built-in logger with one stdout core.
 */
#include "global/logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "global/log.h"

namespace kvz::global {

std::string_view LevelName(Level l) {
  switch (l) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    case Level::DPanic: return "dpanic";
    case Level::Panic: return "panic";
    case Level::Fatal: return "fatal";
  }
  // A value outside the enumerators falls back to "debug".
  return "debug";
}

void Logger::Log(Level l, std::string_view msg, std::vector<Field> fields, std::source_location loc) {
  // An empty clock means the system clock; tests install their own.
  auto now = clock_ ? clock_() : std::chrono::system_clock::now();
  // The entry views the message and refers to the fields, so it is valid only during this call; a
  // core must copy whatever it keeps.
  Entry e{l, now, msg, fields, loc};
  for (auto& c : cores_)
    if (c->Enabled(l)) c->Write(e);
  // Panic throws only after every enabled core has written the entry; DPanic just writes.
  if (l == Level::Panic) throw std::runtime_error(std::string(msg));
  if (l == Level::Fatal) {
    // A fatal entry ends the process however it was logged.
    Sync();
    std::fflush(stdout);
    std::exit(1);
  }
}

void Logger::Fatal(std::string_view m, std::vector<Field> f, std::source_location l) {
  Log(Level::Fatal, m, std::move(f), l);
  Sync();
  std::fflush(stdout);
  std::exit(1);
}

void Logger::Sync() {
  for (auto& c : cores_) c->Sync();
}

namespace {

// Console lines on standard output for the time before the real logger.
class StdoutCore : public Core {
 public:
  bool Enabled(Level) const override { return true; }
  void Write(const Entry& e) override {
    std::string line(LevelName(e.level));
    line += '\t';
    line += e.message;
    for (auto& f : e.fields) {
      line += '\t';
      line += f.key;
      line += '=';
      // Strings are written raw, without quotes; doubles and durations go through to_string, so a
      // 1500 ms Duration field prints as "1.500000".
      if (auto* s = std::get_if<std::string>(&f.value)) line += *s;
      else if (auto* j = std::get_if<Json>(&f.value)) line += j->text;
      else if (auto* i = std::get_if<int64_t>(&f.value)) line += std::to_string(*i);
      else if (auto* u = std::get_if<uint64_t>(&f.value)) line += std::to_string(*u);
      else if (auto* d = std::get_if<double>(&f.value)) line += std::to_string(*d);
      else if (auto* b = std::get_if<bool>(&f.value)) line += *b ? "true" : "false";
      else if (auto* s2 = std::get_if<Seconds>(&f.value)) line += std::to_string(std::chrono::duration<double>(s2->d).count());
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  void Sync() override { std::fflush(stdout); }
};

std::shared_ptr<Logger>& Current() {
  static std::shared_ptr<Logger> current =
      std::make_shared<Logger>(std::vector<std::shared_ptr<Core>>{std::make_shared<StdoutCore>()});
  return current;
}

std::mutex& LoggerMutex() {
  static std::mutex m;
  return m;
}

// Every logger ever installed stays alive, so references handed out
// earlier never dangle.
std::vector<std::shared_ptr<Logger>>& Installed() {
  static std::vector<std::shared_ptr<Logger>> v;
  return v;
}

std::atomic<Logger*>& CurrentPtr() {
  // Initialised on first use from Current(), so the first KVZ_LOG call builds the stdout logger.
  static std::atomic<Logger*> p{Current().get()};
  return p;
}

}  // namespace

Logger& KVZ_LOG() { return *CurrentPtr().load(std::memory_order_acquire); }

void SetLogger(std::shared_ptr<Logger> logger) {
  std::lock_guard lk(LoggerMutex());
  // Filed before the pointer is published, so the published logger is already owned by the list.
  Installed().push_back(logger);
  CurrentPtr().store(logger.get(), std::memory_order_release);
}

}  // namespace kvz::global
