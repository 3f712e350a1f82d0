#pragma once
// The e-mail plug-in's own settings, copied from the main configuration's
// email section once at start.
#include <string>

#include "utils/record/record.h"

namespace kvz::email::config {

struct Email {
  std::string To;        // recipients of the test and error mails, joined by ","
  std::string From;      // sender address; also the SMTP user name
  std::string Host;      // SMTP server; also the TLS server name
  std::string Secret;    // SMTP password
  std::string Nickname;  // sender display name, may be empty
  int Port = 0;
  bool IsSSL = false;    // TLS from the first byte
};

}  // namespace kvz::email::config

KVZ_RECORD(kvz::email::config::Email,
           KVZ_FIELD(kvz::email::config::Email, To).key("to"),
           KVZ_FIELD(kvz::email::config::Email, From).key("from"),
           KVZ_FIELD(kvz::email::config::Email, Host).key("host"),
           KVZ_FIELD(kvz::email::config::Email, Secret).key("secret"),
           KVZ_FIELD(kvz::email::config::Email, Nickname).key("nickname"),
           KVZ_FIELD(kvz::email::config::Email, Port).key("port"),
           KVZ_FIELD(kvz::email::config::Email, IsSSL).json("isSSL").yaml("is-ssl").form("isSSL"));
