#pragma once
// Running host programs.
//
// Programs are started directly with an argument vector (never through a
// shell), looked up on the process's search path, in the server's working
// directory and environment, without a time-out. The child's environment is
// built explicitly: the process environment as it stands (read under the
// environment lock, so a concurrent host-name change is never half seen),
// LANG=en_US.UTF-8 so that every parsed output is the English one, and the
// per-run additions. Every descriptor of the server is closed in the child;
// only the pipes of the run reach it as 0, 1 and 2.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace kvz::utils {

// The byte bound of what one run collects: far above what any program the
// modules run prints in an ordinary answer, and small enough that a
// runaway or hostile output cannot hold the server's memory.
inline constexpr size_t kDefaultOutputLimit = size_t{4} << 20;

// What a run collects.
enum class Capture {
  Stdout,    // standard output; standard error is discarded
  Stderr,    // standard output and standard error, apart
  Combined,  // both streams into one text, in the order written
  None,      // nothing; both streams go to /dev/null
};

// How standard input is fed.
enum class Input {
  None,  // /dev/null
  Text,  // a fixed text, the whole input, then end of input
  Pipe,  // a separate task writes the text into a pipe and closes it
};

struct Command {
  std::string program;            // a name looked up on PATH, or a path
  std::vector<std::string> args;  // without the program name
  Capture capture = Capture::Stdout;
  Input input = Input::None;
  std::string input_text;
  std::vector<std::string> env;   // per-run additions "NAME=value"; they win
  // The most bytes collected from the program, both streams together. One
  // byte past it the program is killed, reading stops and the run fails
  // with kExecOutputLimit; the output up to the bound is kept.
  size_t output_limit = kDefaultOutputLimit;
};

struct RunOutput {
  std::string output;        // standard output, or both streams in Combined mode
  std::string error_output;  // standard error in Stderr mode
  // The process layer's outcome: a start error, the exit text
  // "exit status N" (or "signal: ..."), or success.
  Status status;
  int exit_code = -1;  // the exit status when the program ran and exited
};

// Error kind of a program that is not installed (not found on PATH).
inline constexpr std::string_view kExecNotFound = "exec.not_found";
// Error kind of any other failure to start a program.
inline constexpr std::string_view kExecStart = "exec.start";
// Error kind of a program that ran and ended with a non-zero status or a signal.
inline constexpr std::string_view kExecExit = "exec.exit";
// Error kind of a run refused before anything started: its program name, an
// argument, its standard input or an environment entry holds a NUL byte.
// The program would see such a text cut at the NUL, so a check made on the
// whole text would not hold for what the program gets.
inline constexpr std::string_view kExecNul = "exec.nul";
// Error kind of a run whose program printed more than the command's output
// limit: the program was killed and its output cut at the limit.
inline constexpr std::string_view kExecOutputLimit = "exec.output_limit";

// Refuses (kExecNul) a command holding a NUL byte, before anything starts;
// stops a program that prints more than the command's limit
// (kExecOutputLimit).
RunOutput Run(const Command& cmd);

// The refusal of Run for a command, or success.
Status CheckNoNul(const Command& cmd);
// A value of a request that an operation hands on (to a program, a file or
// a comparison) refused when it holds a NUL byte: "<what> holds a NUL byte".
Status RefuseNul(std::string_view what, std::string_view value);

// The common forms.
// Standard output; the error is the process layer's error.
Result<std::string> Output(const std::string& program, const std::vector<std::string>& args);
// Both streams combined; the error is the process layer's error.
Result<std::string> CombinedOutput(const std::string& program, const std::vector<std::string>& args);
// Nothing collected.
Status RunQuiet(const std::string& program, const std::vector<std::string>& args);

// For the Stderr mode: the error that the module operations report, the
// collected standard error trimmed of white space at both ends (empty when
// the program wrote nothing there or did not start), with the process
// layer's error kept as the cause. A run refused for a NUL byte or stopped
// at the output limit keeps the runner's own text, so the caller learns
// why. Success when the run succeeded.
Status StderrStatus(const RunOutput& out);

// The program name of a start error that says the program is not installed,
// when `err` is exactly that error (not wrapped by a text of an operation).
std::optional<std::string> NotFoundProgram(const Error& err);

// Finds an executable on the search path of the process, as the runner does
// (never for a name holding a NUL byte).
std::optional<std::string> LookPath(std::string_view program);

// Changes a variable of the process environment under the lock that every
// run takes while it copies the environment. (HOSTNAME is changed here.)
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
std::optional<std::string> GetEnv(const std::string& name);

}  // namespace kvz::utils
