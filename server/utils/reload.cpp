/*
 * Sends the hang-up signal to the running process. It spawns the kill program found through PATH
 * with its own pid as the argument, waits for it, and turns a failed start, a non-zero exit or a
 * fatal signal into an error.
 */
#include "utils/reload.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvz::utils {

Status Reload() {
  std::string pid = std::to_string(::getpid());
  char prog[] = "kill";
  char sig[] = "-1";
  char* argv[] = {prog, sig, pid.data(), nullptr};
  pid_t child = 0;
  int rc = ::posix_spawnp(&child, "kill", nullptr, nullptr, argv, environ);
  if (rc != 0) {
    // ENOENT from posix_spawnp means no kill program was found on PATH.
    if (rc == ENOENT) return Error("exec: \"kill\": executable file not found in $PATH");
    return Error(std::string("fork/exec kill: ") + std::strerror(rc));
  }
  int status = 0;
  // waitpid is retried on EINTR, which the hang-up sent by this very call can cause when a handler
  // is installed.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Error(std::string("wait: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return Ok();
    return Error("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return Error(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return Error("exit status " + std::to_string(status));
}

}  // namespace kvz::utils
