#pragma once
// Replies of the system routes: the configuration read and the host report.
#include <cstdint>
#include <string>

#include "config/config.h"
#include "utils/host_metrics.h"
#include "utils/record/record.h"

namespace kvz::response {

struct SysConfigResponse {
  config::Server Config;
};

// What the server process itself runs on and with.
struct Os {
  std::string Platform;  // the operating system the server was built for
  int64_t NumCpu = 0;    // logical processors the process may use
  std::string Compiler;  // the tool chain that built the server
  std::string Version;   // the tool chain's version
  int64_t NumTasks = 0;  // live threads of the process
};

struct Server {
  response::Os Os;
  utils::Cpu Cpu;
  utils::Ram Ram;
  utils::Disk Disk;
};

}  // namespace kvz::response

KVZ_RECORD(kvz::response::SysConfigResponse, KVZ_FIELD(kvz::response::SysConfigResponse, Config).key("config"));
KVZ_RECORD(kvz::response::Os,
  KVZ_FIELD(kvz::response::Os, Platform).key("platform"),
  KVZ_FIELD(kvz::response::Os, NumCpu).key("numCpu"),
  KVZ_FIELD(kvz::response::Os, Compiler).key("compiler"),
  KVZ_FIELD(kvz::response::Os, Version).key("version"),
  KVZ_FIELD(kvz::response::Os, NumTasks).key("numTasks"));
KVZ_RECORD(kvz::response::Server,
  KVZ_FIELD(kvz::response::Server, Os).key("os"),
  KVZ_FIELD(kvz::response::Server, Cpu).key("cpu"),
  KVZ_FIELD(kvz::response::Server, Ram).key("ram"),
  KVZ_FIELD(kvz::response::Server, Disk).key("disk"));
