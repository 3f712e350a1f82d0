#include "global/timer.h"

namespace kvz::global {

timer::Timer& KVZ_Timer() {
  // Never destroyed: jobs may still be firing while the process exits.
  static timer::Timer* const registry = new timer::timer();
  return *registry;
}

}  // namespace kvz::global
