#pragma once
// KVZ_Timer: the process's one registry of named cron schedulers, from
// process start to exit.
#include "utils/timer/timer.h"

namespace kvz::global {

timer::Timer& KVZ_Timer();

}  // namespace kvz::global
