/*
 * Describes the cors section: a mode text and a list of whitelist entries, each holding the values
 * of one allowed origin, and binds every member to the hyphenated key it is read under through the
 * record macros below.
 */
#pragma once
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::config {

struct CORSWhitelist {
  std::string AllowOrigin;
  std::string AllowMethods;
  std::string AllowHeaders;
  std::string ExposeHeaders;
  // Stays false unless the entry sets allow-credentials.
  bool AllowCredentials = false;
};

// Section cors: carried in the record, read by nothing.
struct CORS {
  std::string Mode;
  std::vector<CORSWhitelist> Whitelist;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::CORSWhitelist,
           KVZ_FIELD(kvz::config::CORSWhitelist, AllowOrigin).key("allow-origin"),
           KVZ_FIELD(kvz::config::CORSWhitelist, AllowMethods).key("allow-methods"),
           KVZ_FIELD(kvz::config::CORSWhitelist, AllowHeaders).key("allow-headers"),
           KVZ_FIELD(kvz::config::CORSWhitelist, ExposeHeaders).key("expose-headers"),
           KVZ_FIELD(kvz::config::CORSWhitelist, AllowCredentials).key("allow-credentials"));

KVZ_RECORD(kvz::config::CORS,
           KVZ_FIELD(kvz::config::CORS, Mode).key("mode"),
           KVZ_FIELD(kvz::config::CORS, Whitelist).key("whitelist"));
