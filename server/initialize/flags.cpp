/*
 * Parses the -c and -cmd options into CommandLine and builds the usage text. An outcome with an
 * exit status tells the caller to stop: 2 with the message and usage for a bad flag, 0 with the
 * usage for help.
 */
#include "initialize/flags.h"

namespace kvz::initialize {

std::string Usage(const std::string& program) {
  return "Usage of " + program + ":\n"
         "  -c string\n"
         "    \tchoose config file.\n"
         "  -cmd string\n"
         "    \tdo commands\n";
}

FlagOutcome ParseFlags(const std::string& program, const std::vector<std::string>& args, CommandLine& out) {
  auto fail = [&](const std::string& msg) {
    return FlagOutcome{2, msg + "\n" + Usage(program)};
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Everything from here on is left unread.
    if (a.size() < 2 || a[0] != '-') break;  // "-" alone or a plain argument ends the options
    size_t dashes = 1;
    if (a[1] == '-') {
      dashes = 2;
      if (a.size() == 2) break;  // "--" ends the options
    }
    std::string name = a.substr(dashes);
    // Rejects "---x", "-=x" and the like.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + a);
    std::optional<std::string> value;
    // "-c=x" takes its value from after '='; "-c=" sets an empty value instead of consuming the
    // next argument.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::string* target = nullptr;
    if (name == "c") target = &out.config;
    else if (name == "cmd") target = &out.cmd;
    else if (name == "h" || name == "help") return FlagOutcome{0, Usage(program)};
    else return fail("flag provided but not defined: -" + name);
    if (!value) {
      // Every option takes a value: the next argument, whatever it looks like.
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      // So "-c -cmd" sets config to "-cmd"; a repeated option keeps its last value.
      value = args[++i];
    }
    *target = *value;
  }
  // No exit status: start-up goes on.
  return {};
}

}  // namespace kvz::initialize
