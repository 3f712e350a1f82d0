/*
 * Starts host programs with posix_spawnp and collects what they print. Run checks the command for
 * NUL bytes, builds the child's environment from one locked snapshot of the process environment
 * plus LANG and the per-run additions, resolves the program on that snapshot's PATH, then wires
 * pipes or /dev/null onto descriptors 0, 1 and 2. A single poll loop drains the output pipes and
 * feeds fixed input until all close or the byte bound is passed; the child is then reaped and its
 * wait status becomes the run's status. The environment accessors share one reader-writer lock
 * with the snapshot, so setenv never runs while a run copies environ.
 */
#include "utils/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

extern char** environ;

namespace kvz::utils {

namespace {

// One lock guards environ, getenv, setenv and unsetenv: readers (snapshots, GetEnv, LookPath) hold
// it shared, SetEnv and UnsetEnv exclusive. The function-local static is built on first use,
// thread-safely.
std::shared_mutex& EnvLock() {
  static std::shared_mutex m;
  return m;
}

// A write into a pipe whose reader has gone must fail with EPIPE, not end
// the server.
void IgnoreSigpipeOnce() {
  // call_once makes the process-wide change happen once however many runs start concurrently;
  // children get default dispositions back through the spawn attributes in Run.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

// Move-only owner of a descriptor: -1 means none, and reset closes at most once. Moving leaves the
// source at -1, so whoever receives it alone does the close.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    // The self check keeps a self-move from closing the descriptor it is about to keep.
    if (this != &o) { reset(); fd_ = o.fd_; o.fd_ = -1; }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

// Both ends are close-on-exec, so a pipe of one run never reaches the child of another run started
// at the same time; a failure is of kind kExecStart.
Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno), std::string(kExecStart));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// stat follows symbolic links; any execute bit (owner, group or other) counts, whether or not this
// process may run the file.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// A program with a slash is taken as a path and only checked; a bare name is tried in each
// absolute PATH directory in order, the first match winning. The loop runs while start <= size so
// a trailing colon yields a final empty entry: "/usr/bin::/bin" gives "/usr/bin", "" and "/bin",
// the middle one skipped. An empty PATH gives only the empty entry, hence no match.
std::optional<std::string> LookPathIn(std::string_view program, const std::string& path_var) {
  if (program.empty() || program.find('\0') != std::string_view::npos) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    std::string p(program);
    if (IsExecutableFile(p)) return p;
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= path_var.size()) {
    size_t end = path_var.find(':', start);
    if (end == std::string::npos) end = path_var.size();
    std::string dir = path_var.substr(start, end - start);
    start = end + 1;
    // Relative entries (and the empty one, meaning ".") would make the
    // program depend on the working directory: skip them.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + std::string(program);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// An entry without '=' is all name.
std::string VarName(const std::string& entry) {
  auto eq = entry.find('=');
  return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// The child's environment and the search path, copied in one step under
// the environment lock.
struct EnvSnapshot {
  std::vector<std::string> entries;
  std::string path;
};

// Overrides are LANG first, then the additions in order, so an addition of LANG replaces the
// default. Every environ entry whose name some override has is dropped; with additions A=1 and A=2
// only A=2 reaches the child.
EnvSnapshot SnapshotEnv(const std::vector<std::string>& additions) {
  std::vector<std::string> overrides;
  overrides.push_back("LANG=en_US.UTF-8");
  for (auto& a : additions) overrides.push_back(a);
  std::vector<std::string> names;
  for (auto& o : overrides) names.push_back(VarName(o));

  EnvSnapshot snap;
  {
    // environ and PATH are read under one shared hold, so both come from the same state of the
    // environment.
    std::shared_lock lk(EnvLock());
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      std::string name = VarName(entry);
      bool replaced = false;
      for (auto& n : names)
        if (n == name) { replaced = true; break; }
      if (!replaced) snap.entries.push_back(std::move(entry));
    }
    if (const char* p = ::getenv("PATH")) snap.path = p;
  }
  // A later addition of the same name wins over an earlier one.
  for (size_t i = 0; i < overrides.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < overrides.size(); ++j)
      if (names[j] == names[i]) { later = true; break; }
    if (!later) snap.entries.push_back(overrides[i]);
  }
  // PATH is taken from the final entries, overwriting the getenv value, so an addition of PATH
  // decides where Run looks the program up; substr(5) skips "PATH=".
  for (auto& e : snap.entries)
    if (VarName(e) == "PATH") snap.path = e.substr(5);
  return snap;
}

// strsignal's text lowercased and prefixed, or "signal N" when it returns null.
std::string SignalText(int sig) {
  const char* s = ::strsignal(sig);
  std::string t = s ? s : ("signal " + std::to_string(sig));
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + t;
}

// Reads what the pipe holds into `into`, counting against the bytes the run
// may still collect; past them only the part up to the bound is kept and
// `over` is set.
void AppendRead(int fd, std::string& into, bool& open, size_t& room, bool& over) {
  char buf[65536];
  // A short read means the pipe is drained for now, so the loop only goes round again after a full
  // buffer. Example: with room 10 and 25 bytes read, 10 are kept, room drops to 0 and over is set;
  // a read that exactly fills room leaves over clear, so output of exactly the limit still
  // succeeds.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      size_t got = static_cast<size_t>(n);
      if (got > room) {
        into.append(buf, room);
        room = 0;
        over = true;
        return;
      }
      into.append(buf, got);
      room -= got;
      if (got < sizeof buf) return;
      continue;
    }
    // End of file; any other error but EINTR or EAGAIN also stops polling this stream.
    if (n == 0) { open = false; return; }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    open = false;
    return;
  }
}

// Used by the Input::Pipe feeder on a blocking descriptor; with SIGPIPE ignored, a gone reader
// shows as a failed write, which ends the loop.
void WriteAllBlocking(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n > 0) { off += static_cast<size_t>(n); continue; }
    if (n < 0 && errno == EINTR) continue;
    return;  // the program closed its input: stop feeding it
  }
}

std::string TrimSpace(std::string_view s) {
  // Only these six ASCII bytes count as white space, whatever the locale.
  auto is_space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t b = 0, e = s.size();
  while (b < e && is_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The program's name as error texts show it: up to a NUL byte.
std::string Shown(const std::string& program) { return std::string(program.c_str()); }

}  // namespace

// Arguments are numbered from 1 in the refusal text; the input text is checked only when an input
// mode uses it. Shown cuts the program name at its NUL so the error text itself holds none.
Status CheckNoNul(const Command& cmd) {
  auto refuse = [&](const std::string& what) {
    return Error("exec \"" + Shown(cmd.program) + "\": " + what + " holds a NUL byte", std::string(kExecNul));
  };
  if (HasNul(cmd.program)) return refuse("the program name");
  for (size_t i = 0; i < cmd.args.size(); ++i)
    if (HasNul(cmd.args[i])) return refuse("argument " + std::to_string(i + 1));
  if (cmd.input != Input::None && HasNul(cmd.input_text)) return refuse("the standard input");
  for (const auto& e : cmd.env)
    if (HasNul(e)) return refuse("an environment entry");
  return Ok();
}

Status RefuseNul(std::string_view what, std::string_view value) {
  if (!HasNul(value)) return Ok();
  return Error(std::string(what) + " holds a NUL byte", std::string(kExecNul));
}

// Uses the process's current PATH, so it can differ from what Run resolves for a command whose env
// sets PATH.
std::optional<std::string> LookPath(std::string_view program) {
  std::string path;
  {
    std::shared_lock lk(EnvLock());
    if (const char* p = ::getenv("PATH")) path = p;
  }
  return LookPathIn(program, path);
}

void SetEnv(const std::string& name, const std::string& value) {
  std::unique_lock lk(EnvLock());
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  std::unique_lock lk(EnvLock());
  ::unsetenv(name.c_str());
}

std::optional<std::string> GetEnv(const std::string& name) {
  std::shared_lock lk(EnvLock());
  const char* v = ::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

RunOutput Run(const Command& cmd) {
  IgnoreSigpipeOnce();
  RunOutput out;
  // Every text reaches the program as a C string: one holding a NUL byte
  // would arrive cut short, so the run is refused before anything starts.
  if (auto st = CheckNoNul(cmd); !st.ok()) {
    out.status = st;
    return out;
  }

  // The snapshot comes before lookup so the program is found on the same PATH the child inherits.
  EnvSnapshot env = SnapshotEnv(cmd.env);
  auto resolved = LookPathIn(cmd.program, env.path);
  if (!resolved) {
    // A bare name missing from PATH gets the not-found kind and a text NotFoundProgram parses
    // back; a path that is not an executable regular file is a start error.
    if (cmd.program.find('/') == std::string::npos) {
      out.status = Error("exec: \"" + cmd.program + "\": executable file not found in $PATH", std::string(kExecNotFound));
    } else {
      out.status = Error("fork/exec " + cmd.program + ": no such file or directory", std::string(kExecStart));
    }
    return out;
  }

  // Pipes: parent ends stay close-on-exec; the child ends are duplicated
  // onto 0, 1, 2 by the file actions, which clears the flag on the copies.
  Pipe in_pipe, out_pipe, err_pipe;
  // Only Stderr capture gets its own error pipe; Combined sends descriptor 2 into the stdout pipe.
  bool want_in = cmd.input != Input::None;
  bool want_out = cmd.capture != Capture::None;
  bool want_err = cmd.capture == Capture::Stderr;
  // On spawn failure err is the returned error number; the Fd members close every pipe end when
  // out is returned.
  auto fail_start = [&](const std::string& what, int err) {
    out.status = Error("fork/exec " + *resolved + ": " + what + std::strerror(err), std::string(kExecStart));
    return out;
  };
  if (want_in) {
    auto p = MakePipe();
    // Returning here closes any pipe already made, through the Fd destructors.
    if (!p) { out.status = p.error(); return out; }
    in_pipe = std::move(p.value());
  }
  if (want_out) {
    auto p = MakePipe();
    if (!p) { out.status = p.error(); return out; }
    out_pipe = std::move(p.value());
  }
  if (want_err) {
    auto p = MakePipe();
    if (!p) { out.status = p.error(); return out; }
    err_pipe = std::move(p.value());
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // In Combined mode descriptor 2 is duplicated from the same write end as 1, so both streams
  // interleave in write order in one pipe. Every stream not captured is bound to /dev/null instead
  // of inheriting the server's descriptor.
  if (want_in) posix_spawn_file_actions_adddup2(&fa, in_pipe.read.get(), 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (want_out) {
    posix_spawn_file_actions_adddup2(&fa, out_pipe.write.get(), 1);
    if (cmd.capture == Capture::Combined) posix_spawn_file_actions_adddup2(&fa, out_pipe.write.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (want_err) posix_spawn_file_actions_adddup2(&fa, err_pipe.write.get(), 2);
  else if (cmd.capture != Capture::Combined) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Whatever else the server has open (sockets, database files, pipes of
  // other runs) never reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and every catchable signal at its default action, so
  // the SIGPIPE ignored here and the calling thread's mask are not carried across exec. SIGKILL
  // and SIGSTOP are removed because their actions cannot be set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  // argv[0] is the program as the caller gave it, while the spawn uses the resolved path.
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env.entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, resolved->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The child's ends are closed in the parent right away: while the parent held the output write
  // ends, the pipes would never report end of file and the loop would wait forever.
  in_pipe.read.reset();
  out_pipe.write.reset();
  err_pipe.write.reset();
  if (rc != 0) return fail_start("", rc);

  std::thread feeder;
  if (cmd.input == Input::Pipe) {
    // The feeder owns the write end, so in_pipe.write is invalid from here and the poll loop
    // leaves input alone; the text reference stays good because the thread is joined before Run
    // returns.
    feeder = std::thread([fd = std::move(in_pipe.write), &text = cmd.input_text]() mutable {
      WriteAllBlocking(fd.get(), text);
      fd.reset();
    });
  } else if (cmd.input == Input::Text) {
    // Empty fixed input closes the pipe at once so the child reads end of file; otherwise the end
    // is made non-blocking so a write in the loop never stalls the reading.
    if (cmd.input_text.empty()) in_pipe.write.reset();
    else ::fcntl(in_pipe.write.get(), F_SETFL, ::fcntl(in_pipe.write.get(), F_GETFL) | O_NONBLOCK);
  }

  // Read both streams (and feed a fixed input) together, so that a program
  // blocked on a full pipe never waits for us while we wait for another.
  std::string& out_text = out.output;
  std::string& err_text = out.error_output;
  bool out_open = out_pipe.read.valid(), err_open = err_pipe.read.valid();
  if (out_open) ::fcntl(out_pipe.read.get(), F_SETFL, ::fcntl(out_pipe.read.get(), F_GETFL) | O_NONBLOCK);
  if (err_open) ::fcntl(err_pipe.read.get(), F_SETFL, ::fcntl(err_pipe.read.get(), F_GETFL) | O_NONBLOCK);
  size_t in_off = 0;
  size_t room = cmd.output_limit;
  bool over = false;
  while (!over && (out_open || err_open || in_pipe.write.valid())) {
    pollfd fds[3];
    // The poll set is rebuilt each round from what is still open; oi, ei and ii hold each one's
    // slot or -1. Any revents, POLLHUP included, triggers a read, so end of file is noticed.
    int n = 0, oi = -1, ei = -1, ii = -1;
    if (out_open) { oi = n; fds[n++] = {out_pipe.read.get(), POLLIN, 0}; }
    if (err_open) { ei = n; fds[n++] = {err_pipe.read.get(), POLLIN, 0}; }
    if (in_pipe.write.valid()) { ii = n; fds[n++] = {in_pipe.write.get(), POLLOUT, 0}; }
    // No time-out: the loop ends only on closed streams, the bound, or a poll error other than
    // EINTR.
    int pr = ::poll(fds, static_cast<nfds_t>(n), -1);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (oi >= 0 && fds[oi].revents) AppendRead(out_pipe.read.get(), out_text, out_open, room, over);
    if (ei >= 0 && fds[ei].revents && !over) AppendRead(err_pipe.read.get(), err_text, err_open, room, over);
    if (over) break;
    if (ii >= 0 && fds[ii].revents) {
      if (fds[ii].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        in_pipe.write.reset();
      } else {
        // A partial write advances in_off; once the whole text is written, or the reader has gone,
        // the end is closed so the child sees end of input.
        ssize_t w = ::write(in_pipe.write.get(), cmd.input_text.data() + in_off, cmd.input_text.size() - in_off);
        if (w > 0) in_off += static_cast<size_t>(w);
        else if (w < 0 && errno != EINTR && errno != EAGAIN) in_pipe.write.reset();
        if (in_off >= cmd.input_text.size()) in_pipe.write.reset();
      }
    }
  }
  // A program past the bound is stopped rather than left blocked on a pipe
  // nobody reads (or, with its output going nowhere, running on).
  if (over) ::kill(pid, SIGKILL);
  // Every parent end is closed before waiting, so a child still writing when reading stopped gets
  // an error instead of blocking.
  out_pipe.read.reset();
  err_pipe.read.reset();
  in_pipe.write.reset();

  int wstatus = 0;
  // Retried on EINTR; any other failure sets wstatus to -1, reported below with errno.
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) { wstatus = -1; break; }
  }
  // Joined only after the child is reaped: its read end is gone by then, so a feeder blocked in
  // write fails with EPIPE and ends.
  if (feeder.joinable()) feeder.join();

  // The limit error wins over the exit status, though exit_code is still filled if the child had
  // already exited normally. A non-zero exit gives "exit status N" with exit_code N; death by a
  // signal leaves exit_code at -1.
  if (over) {
    out.status = Error("exec \"" + cmd.program + "\": output exceeds the limit of " + std::to_string(cmd.output_limit) +
                           " bytes",
                       std::string(kExecOutputLimit));
    if (wstatus != -1 && WIFEXITED(wstatus)) out.exit_code = WEXITSTATUS(wstatus);
  } else if (wstatus == -1) {
    out.status = Error(std::string("wait: ") + std::strerror(errno), std::string(kExecExit));
  } else if (WIFEXITED(wstatus)) {
    out.exit_code = WEXITSTATUS(wstatus);
    if (out.exit_code != 0) out.status = Error("exit status " + std::to_string(out.exit_code), std::string(kExecExit));
  } else if (WIFSIGNALED(wstatus)) {
    out.status = Error(SignalText(WTERMSIG(wstatus)), std::string(kExecExit));
  }
  return out;
}

Result<std::string> Output(const std::string& program, const std::vector<std::string>& args) {
  // The braces leave input_text and env empty; output_limit keeps its default.
  auto r = Run(Command{program, args, Capture::Stdout, Input::None, {}, {}});
  if (!r.status) return r.status.error();
  return std::move(r.output);
}

Result<std::string> CombinedOutput(const std::string& program, const std::vector<std::string>& args) {
  auto r = Run(Command{program, args, Capture::Combined, Input::None, {}, {}});
  if (!r.status) return r.status.error();
  return std::move(r.output);
}

Status RunQuiet(const std::string& program, const std::vector<std::string>& args) {
  return Run(Command{program, args, Capture::None, Input::None, {}, {}}).status;
}

// Example: a failed run whose standard error is "  no such volume\n" yields the error "no such
// volume" with the exit error as its cause.
Status StderrStatus(const RunOutput& out) {
  if (out.status) return Ok();
  if (out.status.error().is(kExecNul) || out.status.error().is(kExecOutputLimit)) return out.status;
  return Error(TrimSpace(out.error_output), out.status.error());
}

// Reverses the text Run builds for a bare name missing from PATH: exec: "git": executable file not
// found in $PATH gives "git". The size check keeps both compares in range; any other text, even of
// the not-found kind, gives nullopt.
std::optional<std::string> NotFoundProgram(const Error& err) {
  if (err.kind() != kExecNotFound) return std::nullopt;
  const std::string& t = err.text();
  const std::string head = "exec: \"";
  const std::string tail = "\": executable file not found in $PATH";
  if (t.size() < head.size() + tail.size() || t.compare(0, head.size(), head) != 0 ||
      t.compare(t.size() - tail.size(), tail.size(), tail) != 0)
    return std::nullopt;
  return t.substr(head.size(), t.size() - head.size() - tail.size());
}

}  // namespace kvz::utils
