#pragma once
// The body of the configuration write: the whole configuration record.
#include "config/config.h"
#include "utils/record/record.h"

namespace kvz::model::system {

struct System {
  config::Server Config;
};

}  // namespace kvz::model::system

KVZ_RECORD(kvz::model::system::System, KVZ_FIELD(kvz::model::system::System, Config).key("config"));
