#pragma once
// KVZ_LOG: the process logger. Before start-up builds it from the zap
// section, it writes console lines to standard output.
#include <memory>

#include "global/logger.h"

namespace kvz::global {

Logger& KVZ_LOG();
// Start-up installs the built logger once; the previous one stays valid for
// callers that still hold a reference.
void SetLogger(std::shared_ptr<Logger> logger);

}  // namespace kvz::global
