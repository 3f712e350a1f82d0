#include "initialize/steps.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>

#include "config/config.h"
#include "core/zap.h"
#include "global/config.h"
#include "global/log.h"
#include "initialize/gorm.h"
#include "initialize/timer.h"

namespace kvz::initialize::steps {

void InitLogger() {
  // Built from a copy of the section; the copy's level, lower-cased by the
  // build, is published so that readers see the form the logger uses.
  config::Zap zap = global::KVZ_CONFIG()->Zap;
  global::SetLogger(core::Zap(zap));
  global::ChangeConfig([&](config::Server& s) { s.Zap.Level = zap.Level; });
}

Status OpenEntityStore() { return {}; }
void CloseEntityStore() {}

void InitMainDB() { initialize::StartMainDB(); }
void InitTimers() { initialize::Timer(); }
void InitDBList() { initialize::StartDBList(); }
bool MainDBPresent() { return initialize::HasMainDB(); }

Status RegisterTables() { return initialize::RegisterTables(); }
void CloseMainDB() { initialize::CloseMainDB(); }

Status MenuConfigInit() { return initialize::MenuConfigInit(); }
void AdministratorAuthoritiesInit() {
  // A half-imported role menu is not served either.
  if (!initialize::AdministratorAuthoritiesInit().ok()) {
    global::KVZ_LOG().Sync();
    std::exit(1);
  }
}

// Until the listener exists: stay up until an interrupt or terminate
// signal, the way the listener's graceful stop will.
Status Serve() {
  initialize::StartRedis();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return {};
}

}  // namespace kvz::initialize::steps
