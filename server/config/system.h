#pragma once
#include <cstdint>
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

// Section system: process-wide switches.
struct System {
  std::string Env;            // "develop" switches the access-policy check off
  int64_t Addr = 0;           // TCP port of the listener
  int64_t RpcPort = 0;        // carried, read by nothing
  std::string DbType;         // which database section is the main database
  std::string OssType;        // which storage provider keeps uploads
  bool UseMultipoint = false; // single-login mode (also connects Redis)
  bool UseRedis = false;
  int64_t LimitCountIP = 0;   // requests per client address and window
  int64_t LimitTimeIP = 0;    // the window, in seconds
  std::string RouterPrefix;
  bool Inited = false;        // the administrator set-up has been done
  std::string Workspace;      // entered at start when set
  std::string MenuConfigMd5;
  std::string AdminMenuConfigMd5;
  std::string DefaultPassword; // given by a password reset and to the seeded administrator
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::System,
           KVZ_FIELD(kvz::config::System, Env).key("env"),
           KVZ_FIELD(kvz::config::System, Addr).key("addr"),
           KVZ_FIELD(kvz::config::System, RpcPort).key("rpc-port"),
           KVZ_FIELD(kvz::config::System, DbType).key("db-type"),
           KVZ_FIELD(kvz::config::System, OssType).key("oss-type"),
           KVZ_FIELD(kvz::config::System, UseMultipoint).key("use-multipoint"),
           KVZ_FIELD(kvz::config::System, UseRedis).key("use-redis"),
           KVZ_FIELD(kvz::config::System, LimitCountIP).key("iplimit-count"),
           KVZ_FIELD(kvz::config::System, LimitTimeIP).key("iplimit-time"),
           KVZ_FIELD(kvz::config::System, RouterPrefix).key("router-prefix"),
           KVZ_FIELD(kvz::config::System, Inited).key("inited"),
           KVZ_FIELD(kvz::config::System, Workspace).key("workspace"),
           KVZ_FIELD(kvz::config::System, MenuConfigMd5).key("menu-config-md5"),
           KVZ_FIELD(kvz::config::System, AdminMenuConfigMd5).key("admin-menu-config-md5"),
           KVZ_FIELD(kvz::config::System, DefaultPassword).key("default-password"));
