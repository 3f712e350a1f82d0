#pragma once
// The process entry: command line, configuration, start-up, serving, exit.
#include <string>

#include "utils/error.h"

namespace kvz::initialize {

// The directory name of the product under /etc and /usr/lib.
inline constexpr const char* kProductDir = "rx-wayside";

// main: options, LANG, -cmd, then runService. Returns the exit status.
int Main(int argc, char** argv);

// The whole start-up sequence; returns the exit status once the listener
// has stopped (0 after a graceful stop). Refusals end the process here.
int runService(std::string config_path);

// The configuration-file search: config.yaml, /etc/rx-wayside/config.yaml,
// then a default copy turned into the first of those. Empty text when no
// candidate exists; status 2 when a default copy cannot be read or written.
std::string defaultConfigPath();

// The same search with another directory in place of /etc/rx-wayside. The
// error holds the whole message that precedes status 2.
Result<std::string> FindConfigPath(const std::string& etc_dir);

// Checks and enters system.workspace (nothing to do when it is empty). The
// error is the refusal text, printed before status 127.
Status EnterWorkspace(const std::string& workspace);

// jwt.expires-time and jwt.buffer-time must parse (status 2 otherwise);
// BlackCache gets the first as its default lifetime.
void OtherInit();

}  // namespace kvz::initialize
