#include "initialize/steps.h"

#include <csignal>
#include <pthread.h>

namespace kvz::initialize::steps {

void InitLogger() {}

Status OpenEntityStore() { return {}; }
void CloseEntityStore() {}

void InitMainDB() {}
void InitTimers() {}
void InitDBList() {}
bool MainDBPresent() { return false; }

Status RegisterTables() { return {}; }
void CloseMainDB() {}

Status MenuConfigInit() { return {}; }
void AdministratorAuthoritiesInit() {}

// Until the listener exists: stay up until an interrupt or terminate
// signal, the way the listener's graceful stop will.
Status Serve() {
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
