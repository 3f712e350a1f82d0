#pragma once
// Self-restart: a hang-up signal to this process, sent by the host's "kill".
#include "utils/error.h"

namespace kvz::utils {

// Runs "kill -1 <own pid>" and waits for it. A program that cannot be
// started, ends by a signal or exits non-zero is an error.
Status Reload();

}  // namespace kvz::utils
