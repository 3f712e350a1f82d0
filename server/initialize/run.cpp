#include "initialize/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/viper.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/log.h"
#include "initialize/flags.h"
#include "initialize/steps.h"
#include "utils/jwt.h"
#include "utils/atomic_file.h"
#include "utils/duration.h"
#include "utils/file_operations.h"

namespace kvz::initialize {

namespace {

std::shared_ptr<core::ViperFile> g_vp;

// Ends the process: the watcher is stopped first so that nothing runs
// while the process tears down.
[[noreturn]] void Exit(int status) {
  if (g_vp) g_vp->StopWatching();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string LocalDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

Result<std::string> FindConfigPath(const std::string& etc_dir) {
  const std::string local = "config.yaml";
  const std::string etc = etc_dir + "/config.yaml";
  if (Exists(local)) return local;
  if (Exists(etc)) return etc;
  // A default copy becomes the configuration file; the copy is written
  // like every write-back (0600: it will hold keys and passwords).
  if (const std::string def = "config-default.yaml"; Exists(def)) {
    auto data = utils::ReadWholeFile(def);
    if (!data) return Error("read default config error:" + data.error().text());
    if (Status st = utils::WriteFileAtomic(local, *data, 0600); !st)
      return Error("copy default config error:" + st.error().text());
    return local;
  }
  if (const std::string def = etc_dir + "/config-default.yaml"; Exists(def)) {
    auto data = utils::ReadWholeFile(def);
    if (!data) return Error("read default config error:" + data.error().text());
    if (Status st = utils::WriteFileAtomic(etc, *data, 0600); !st)
      return Error("copy config-default.yaml  as config.yaml in system config error:" + st.error().text());
    return etc;
  }
  return std::string();
}

std::string defaultConfigPath() {
  auto r = FindConfigPath(std::string("/etc/") + kProductDir);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    Exit(2);
  }
  return *r;
}

Status EnterWorkspace(const std::string& workspace) {
  if (workspace.empty()) return {};
  struct stat st;
  if (::stat(workspace.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Error("workspace '" + workspace + "' verify failed, please check and try again\n");
  if (::chdir(workspace.c_str()) != 0)
    return Error("can't change workspace to '" + workspace + "', please check and try again\n");
  return {};
}

void OtherInit() {
  auto cfg = global::KVZ_CONFIG();
  auto expires = utils::ParseDuration(cfg->JWT.ExpiresTime);
  if (!expires) {
    std::fprintf(stderr, "%s\n", expires.error().text().c_str());
    Exit(2);
  }
  // Not kept: only checked, so that a token refresh never meets a bad text.
  auto buffer = utils::ParseDuration(cfg->JWT.BufferTime);
  if (!buffer) {
    std::fprintf(stderr, "%s\n", buffer.error().text().c_str());
    Exit(2);
  }
  global::NewBlackCache(*expires);
  utils::WarnIfNoSigningKey();
}

int runService(std::string config_path) {
  // 1. The configuration file.
  if (config_path.empty()) config_path = defaultConfigPath();
  if (config_path.empty()) {
    std::printf("no config file specified!\n");
    std::printf("default config path may be ./config.yam /etc/%s/config.yaml ./config-default.yaml /etc/%s/config-default.yaml\n",
                kProductDir, kProductDir);
    Exit(127);
  }
  // 2. KVZ_CONFIG, the watch and autocode.root.
  g_vp = core::Viper(config_path);
  global::SetVP(g_vp);

  // 3. The workspace: every relative path from here on is relative to it.
  if (Status st = EnterWorkspace(global::KVZ_CONFIG()->System.Workspace); !st) {
    std::printf("%s", st.error().text().c_str());
    Exit(127);
  }

  // 4. The logger, the token settings and BlackCache.
  steps::InitLogger();
  OtherInit();

  // 5. The entity store.
  if (Status st = steps::OpenEntityStore(); !st) {
    std::fprintf(stderr, "%s failed opening connection to sqlite: %s\n", LocalDateTime().c_str(),
                 st.error().text().c_str());
    Exit(1);
  }

  // 6. The main database, the clean-up jobs, the extra databases.
  steps::InitMainDB();
  steps::InitTimers();
  steps::InitDBList();

  // 7. Tables and menus, only with a database.
  int status = 0;
  bool db_open = steps::MainDBPresent();
  bool ready = true;
  if (db_open) {
    // A half-migrated or half-imported database is not served: the error
    // entry is written by the step, and the process ends with status 1.
    if (!steps::RegisterTables().ok() || !steps::MenuConfigInit().ok()) {
      ready = false;
      status = 1;
    } else {
      steps::AdministratorAuthoritiesInit();
    }
  }

  // 8 to 11. Redis, routes, modules, the listener.
  if (ready) {
    Status served = steps::Serve();
    if (!served.ok()) status = 1;  // the listener could not be bound
  }

  // Shutdown: the database pool, then the entity store.
  if (db_open) steps::CloseMainDB();
  steps::CloseEntityStore();
  g_vp->StopWatching();
  global::KVZ_LOG().Sync();
  return status;
}

int Main(int argc, char** argv) {
  std::string program = argc > 0 ? argv[0] : "server";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  CommandLine cl;
  FlagOutcome fo = ParseFlags(program, args, cl);
  if (fo.exit_status) {
    std::fputs(fo.err_text.c_str(), stderr);
    return *fo.exit_status;
  }
  // Every program the server runs parses English output.
  if (::setenv("LANG", "en_US.UTF-8", 1) != 0) {
    std::printf("Error setting LANG: %s\n", utils::ErrnoText(errno).c_str());
    return 0;
  }
  if (!cl.cmd.empty()) {
    std::printf("command '%s' was not supported...\n", cl.cmd.c_str());
    std::fflush(stdout);
    return 127;
  }
  return runService(cl.config);
}

}  // namespace kvz::initialize
