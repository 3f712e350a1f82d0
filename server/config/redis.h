#pragma once
#include <cstdint>
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

// Section redis: the one Redis server, connected at start when
// system.use-redis or system.use-multipoint is set.
struct Redis {
  int64_t DB = 0;
  std::string Addr;
  std::string Password;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Redis,
           KVZ_FIELD(kvz::config::Redis, DB).key("db"),
           KVZ_FIELD(kvz::config::Redis, Addr).key("addr"),
           KVZ_FIELD(kvz::config::Redis, Password).key("password"));
