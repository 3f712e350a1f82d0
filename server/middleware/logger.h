#pragma once
// Middleware 8: one log entry per request, by default a JSON line on
// standard output.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/context.h"
#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::middleware {

struct LogLayout {
  kvz::Time Time;                                                // when the request finished
  std::optional<std::map<std::string, nlohmann::json>> Metadata;  // free for AuthProcess / FilterKeyword
  std::string Path;
  std::string Query;
  std::string Body;
  std::string IP;
  std::string UserAgent;
  std::string Error;
  std::chrono::nanoseconds Cost{0};
  std::string Source;
};

struct Logger {
  // True means: do not capture the request body.
  std::function<bool(http::Context&)> Filter;
  // May rewrite the layout before it is printed; the result is not used.
  std::function<bool(LogLayout&)> FilterKeyword;
  // May add what the layout needs from the request's credentials.
  std::function<void(http::Context&, LogLayout&)> AuthProcess;
  std::function<void(const LogLayout&)> Print;
  std::string Source;

  http::HandlerFunc SetLoggerMiddleware() const;
};

// Only Print set (a JSON line on standard output) and Source "KVZ".
Logger DefaultLogger();

}  // namespace kvz::middleware

KVZ_RECORD(kvz::middleware::LogLayout,
           KVZ_FIELD(kvz::middleware::LogLayout, Time),
           KVZ_FIELD(kvz::middleware::LogLayout, Metadata),
           KVZ_FIELD(kvz::middleware::LogLayout, Path),
           KVZ_FIELD(kvz::middleware::LogLayout, Query),
           KVZ_FIELD(kvz::middleware::LogLayout, Body),
           KVZ_FIELD(kvz::middleware::LogLayout, IP),
           KVZ_FIELD(kvz::middleware::LogLayout, UserAgent),
           KVZ_FIELD(kvz::middleware::LogLayout, Error),
           KVZ_FIELD(kvz::middleware::LogLayout, Cost),
           KVZ_FIELD(kvz::middleware::LogLayout, Source));
