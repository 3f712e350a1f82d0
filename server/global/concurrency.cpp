/*
 * Holds the one shared de-duplication group as a function-local static.
 */
#include "global/concurrency.h"

namespace kvz::global {

utils::singleflight::Group& KVZ_Concurrency_Control() {
  static utils::singleflight::Group group;
  return group;
}

}  // namespace kvz::global
