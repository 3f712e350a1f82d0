#pragma once
// KVZ_Concurrency_Control: the call de-duplication group shared by the
// concurrent refreshes of one token.
#include "utils/singleflight.h"

namespace kvz::global {

utils::singleflight::Group& KVZ_Concurrency_Control();

}  // namespace kvz::global
