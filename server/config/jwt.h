#pragma once
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

// Section jwt: token signing and lifetimes. The two times are duration
// texts (utils::ParseDuration, day counts allowed: "7d").
struct JWT {
  std::string SigningKey;
  std::string ExpiresTime;
  std::string BufferTime;
  std::string Issuer;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::JWT,
           KVZ_FIELD(kvz::config::JWT, SigningKey).key("signing-key"),
           KVZ_FIELD(kvz::config::JWT, ExpiresTime).key("expires-time"),
           KVZ_FIELD(kvz::config::JWT, BufferTime).key("buffer-time"),
           KVZ_FIELD(kvz::config::JWT, Issuer).key("issuer"));
