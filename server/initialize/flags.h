#pragma once
// The command line, read the way the platform's flag parser reads it:
// "-c x", "--c x", "-c=x"; parsing stops at the first argument that is no
// option or after "--"; -h and -help print the usage.
#include <optional>
#include <string>
#include <vector>

namespace kvz::initialize {

struct CommandLine {
  std::string config;  // -c: the configuration file
  std::string cmd;     // -cmd: no command is supported
};

struct FlagOutcome {
  std::optional<int> exit_status;  // set when the process ends here
  std::string err_text;            // what goes to standard error
};

// The usage text, for the program name given.
std::string Usage(const std::string& program);

// args excludes the program name.
FlagOutcome ParseFlags(const std::string& program, const std::vector<std::string>& args, CommandLine& out);

}  // namespace kvz::initialize
