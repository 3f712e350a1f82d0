#pragma once
// Zap: the process logger built from the zap section.
#include <memory>

#include "config/zap.h"
#include "core/internal/zap.h"
#include "global/logger.h"

namespace kvz::core {

struct ZapOptions {
  internal::Clock clock;          // entry times and file days; empty: the system clock
  internal::ConsoleSink console;  // the log-in-console copy; empty: standard output
};

// Makes the log directory when it is missing (one level, printing
// "create <dir> directory"), then builds one core per level from zap.level
// up to fatal. zap.level is lower-cased in the given section: start-up
// passes a copy of the live section and publishes the normalised one.
// The logger is built once; later changes of the section have no effect on it.
std::shared_ptr<global::Logger> Zap(config::Zap& zap, const ZapOptions& options = {});

}  // namespace kvz::core
