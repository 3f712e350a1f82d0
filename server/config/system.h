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
  // Request bodies, in bytes: the JSON routes and the upload routes (file
  // uploads, chunks, plug-in packages). 0 or absent: the defaults below.
  int64_t BodyLimit = 0;
  int64_t UploadBodyLimit = 0;
  // Seconds a keep-alive connection may stay silent before it is closed.
  // 0 or absent: the default below; negative: never.
  int64_t IdleTimeout = 0;

  static constexpr int64_t kDefaultBodyLimit = 1 << 20;
  static constexpr int64_t kDefaultUploadBodyLimit = 64ll << 20;
  static constexpr int64_t kDefaultIdleTimeout = 180;
  uint64_t BodyLimitBytes() const { return static_cast<uint64_t>(BodyLimit > 0 ? BodyLimit : kDefaultBodyLimit); }
  uint64_t UploadBodyLimitBytes() const {
    return static_cast<uint64_t>(UploadBodyLimit > 0 ? UploadBodyLimit : kDefaultUploadBodyLimit);
  }
  int64_t IdleTimeoutSeconds() const {
    return IdleTimeout == 0 ? kDefaultIdleTimeout : IdleTimeout < 0 ? 0 : IdleTimeout;
  }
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
           KVZ_FIELD(kvz::config::System, DefaultPassword).key("default-password"),
           KVZ_FIELD(kvz::config::System, BodyLimit).key("body-limit"),
           KVZ_FIELD(kvz::config::System, UploadBodyLimit).key("upload-body-limit"),
           KVZ_FIELD(kvz::config::System, IdleTimeout).key("idle-timeout"));
