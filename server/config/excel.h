#pragma once
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

// Section excel: carried in the record, read by nothing.
struct Excel {
  std::string Dir;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Excel, KVZ_FIELD(kvz::config::Excel, Dir).key("dir"));
