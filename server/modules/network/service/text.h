#pragma once
// The module reads program and kernel output with the shared line and
// field splitting.
#include "utils/fields.h"

namespace kvz::network::service {

using utils::Fields;
using utils::Lines;

}  // namespace kvz::network::service
