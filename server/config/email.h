#pragma once
#include <cstdint>
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

// Section email: the mail account of the e-mail plug-in and the error mails.
struct Email {
  std::string To;
  int64_t Port = 0;
  std::string From;
  std::string Host;
  bool IsSSL = false;
  std::string Secret;
  std::string Nickname;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Email,
           KVZ_FIELD(kvz::config::Email, To).key("to"),
           KVZ_FIELD(kvz::config::Email, Port).key("port"),
           KVZ_FIELD(kvz::config::Email, From).key("from"),
           KVZ_FIELD(kvz::config::Email, Host).key("host"),
           KVZ_FIELD(kvz::config::Email, IsSSL).key("is-ssl"),
           KVZ_FIELD(kvz::config::Email, Secret).key("secret"),
           KVZ_FIELD(kvz::config::Email, Nickname).key("nickname"));
