#pragma once
// What the end-to-end tests of the console share: the configuration file of
// a fresh installation (SQLite chosen, no database named yet, the access
// policy on) and the reading of a reply's JSON.
#include <optional>
#include <string>
#include <nlohmann/json.hpp>
#include "tests/kit/kit.h"

namespace kvz::e2e {

struct FreshInstall {
  std::string signing_key = "before-setup";
  std::string buffer_time = "1d";
  int open_captcha = 3;
};

inline std::string FreshConfig(int port, const FreshInstall& o = {}) {
  return "jwt:\n  signing-key: " + o.signing_key + "\n  expires-time: 7d\n  buffer-time: " + o.buffer_time +
         "\n  issuer: KVZ\n"
         "zap:\n  level: info\n  director: log\n"
         "system:\n  env: public\n  addr: " + std::to_string(port) +
         "\n  db-type: sqlite\n  router-prefix: \"\"\n  inited: false\n  default-password: \"907358\"\n"
         "captcha:\n  key-long: 6\n  open-captcha: " + std::to_string(o.open_captcha) +
         "\n  open-captcha-timeout: 3600\n"
         "sqlite:\n  path: ./\n  db-name: \"\"\n";
}

// The reply's JSON, or a discarded value when there was no reply or no JSON.
inline nlohmann::json Body(const std::optional<testkit::HttpResponse>& r) {
  if (!r) return nlohmann::json();
  return nlohmann::json::parse(r->body, nullptr, false);
}

}  // namespace kvz::e2e
