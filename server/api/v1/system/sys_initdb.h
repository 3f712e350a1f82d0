#pragma once
// DBApi: the public set-up routes of the group `init` (checkdb, initdb).
#include <string>

#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/system/request/sys_initdb.h"

namespace kvz::v1::system {

struct CheckDbReply {
  bool needInit = false;
};
struct ConfigDbReply {
  bool connected = false;
  std::string notify;
};

struct DBApi {
  // Checks the set-up state before it reads the body (JsonByHandler).
  typed::Message InitDB(const request::InitDB& declared, http::Context& c);
  typed::Reply<CheckDbReply> CheckDB();
  // Like InitDB, but with a database present answers success with a
  // notice; no route serves it.
  typed::Reply<ConfigDbReply> ConfigDb(const request::InitDB& declared, http::Context& c);
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::CheckDbReply, KVZ_FIELD(kvz::v1::system::CheckDbReply, needInit));
KVZ_RECORD(kvz::v1::system::ConfigDbReply, KVZ_FIELD(kvz::v1::system::ConfigDbReply, connected),
           KVZ_FIELD(kvz::v1::system::ConfigDbReply, notify));
