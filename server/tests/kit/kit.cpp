/*
 * Gives integration tests temporary directories, a free loopback port, a minimal HTTP/1.1 client
 * over raw sockets, and helpers that run a program with its output captured in files.
 * ServerProcess launches the server binary with stdout and stderr sent to a log in its working
 * directory. WaitHealthy polls its health endpoint, and the destructor stops and reaps it. A
 * typical test takes FreePort, starts a ServerProcess, calls WaitHealthy, then sends requests with
 * Get or Post. Running() is the only place the child is reaped, and it caches the exit status that
 * Signal and Wait rely on.
 */
#include "tests/kit/kit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Env copies the current process environment from this, so children inherit it unless overridden.
extern char** environ;

namespace kvz::testkit {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kvz-test-XXXXXX").string();
  // mkdtemp needs a writable NUL-terminated buffer. The six X's are replaced in place and the
  // result is copied back into path_.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Parent directories are created first, so a name such as "a/b/c.txt" works in an empty TempDir.
void TempDir::Write(const std::string& name, const std::string& content) const {
  fs::path p = fs::path(path_) / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(fs::path(path_) / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binding to port 0 on loopback makes the kernel pick an unused port, and getsockname reports
// which one. The socket is closed so that the server can bind that port itself.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::string ServerBinary() { return std::string(KVZ_BINARY_DIR) + "/bin/server"; }

// Lowercases the asked name to match the keys ParseResponse stores, so lookups ignore case. An
// absent header yields an empty string.
std::string HttpResponse::Header(const std::string& name) const {
  std::string k;
  for (char c : name) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(k);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

// Fails unless the blank line ending the head has arrived. For a status line such as "HTTP/1.1 200
// OK", characters 9 to 11 hold the code, so lines shorter than 12 characters are rejected.
bool ParseResponse(const std::string& raw, HttpResponse& out) {
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  if (line.size() < 12) return false;
  out.status = std::atoi(line.substr(9, 3).c_str());
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto c = line.find(':');
    if (c == std::string::npos) continue;
    std::string k = line.substr(0, c);
    for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string v = line.substr(c + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    // A repeated header keeps only its last value.
    out.headers[k] = v;
  }
  std::string body = raw.substr(end + 4);
  // Chunks have the form `hex-size CRLF data CRLF`. For example, `5\r\nhello\r\n0\r\n\r\n` decodes
  // to "hello". Decoding stops at the zero-size chunk or at a size line without CRLF.
  if (out.Header("transfer-encoding") == "chunked") {
    std::string decoded;
    size_t pos = 0;
    while (pos < body.size()) {
      auto nl = body.find("\r\n", pos);
      if (nl == std::string::npos) break;
      size_t n = std::strtoul(body.substr(pos, nl - pos).c_str(), nullptr, 16);
      if (n == 0) break;
      decoded += body.substr(nl + 2, n);
      pos = nl + 2 + n + 2;
    }
    body = decoded;
  }
  out.body = body;
  return true;
}

}  // namespace

// Returns nullopt when the connection is refused or no complete response head arrives before the
// timeout.
std::optional<HttpResponse> Send(int port, const HttpRequest& req, std::chrono::milliseconds timeout) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return std::nullopt;
  }
  // "Connection: close" makes the server end the response by closing the socket, which is what
  // ends the read loop below at EOF.
  std::string msg = req.method + " " + req.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  for (auto& [k, v] : req.headers) msg += k + ": " + v + "\r\n";
  // POST and PUT always carry a length, even "Content-Length: 0", so the server does not wait for
  // a body.
  if (!req.body.empty() || req.method == "POST" || req.method == "PUT")
    msg += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  msg += "\r\n" + req.body;
  size_t sent = 0;
  while (sent < msg.size()) {
    ssize_t n = write(fd, msg.data() + sent, msg.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // The poll gets only the time left, so the total read time is bounded by timeout however many
    // reads occur.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  HttpResponse r;
  if (!ParseResponse(raw, r)) return std::nullopt;
  return r;
}

// The method is left at HttpRequest's default.
std::optional<HttpResponse> Get(int port, const std::string& target,
                                std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.target = target;
  r.headers = std::move(headers);
  return Send(port, r);
}

std::optional<HttpResponse> Post(int port, const std::string& target, const std::string& body,
                                 std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.method = "POST";
  r.target = target;
  r.body = body;
  r.headers = std::move(headers);
  return Send(port, r);
}

namespace {

// The pointers point into the strings of v, so v must outlive the result. The trailing null is the
// terminator that execve requires.
std::vector<char*> Argv(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Keeps each inherited entry unless an extra entry has the same "NAME=" prefix, then appends the
// extras. For example, "TZ=UTC" replaces an inherited TZ value.
std::vector<std::string> Env(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    bool replaced = false;
    for (auto& x : extra)
      if (x.substr(0, x.find('=') + 1) == s.substr(0, s.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(s);
  }
  for (auto& x : extra) env.push_back(x);
  return env;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Follows the shell convention: a normal exit gives its code, and death by a signal gives 128 plus
// the signal number, so SIGTERM (15) gives 143.
int DecodeStatus(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// fork + chdir + exec; posix_spawn has no portable chdir step on this libc.
pid_t StartIn(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
              int out_fd, int err_fd) {
  // Both pointer arrays are built before fork, so the child only does chdir, dup2 and exec.
  auto av = Argv(argv);
  auto ev = Argv(env);
  pid_t pid = fork();
  if (pid == 0) {
    // A failed chdir exits with 126, and a failure of both execs below exits with 127, so a caller
    // can tell these apart from the program's own codes.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // The caller's descriptors are close-on-exec, but dup2 copies onto 1 and 2 lose that flag, so
    // only stdout and stderr survive the exec.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execve(av[0], av.data(), ev.data());
    // Reached only when execve fails, for example for a bare program name. This call searches PATH
    // instead.
    execvpe(av[0], av.data(), ev.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

// Output goes to files rather than pipes, so a large output cannot block the child while the
// parent waits. The temporary directory, with both files, is removed after they are read.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& extra_env) {
  TempDir tmp;
  std::string out = tmp.Join("out"), err = tmp.Join("err");
  int o = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  int e = open(err.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = StartIn(argv, cwd, Env(extra_env), o, e);
  close(o);
  close(e);
  RunResult r;
  int st = 0;
  // If fork or waitpid fails, status keeps RunResult's default.
  if (pid > 0 && waitpid(pid, &st, 0) == pid) r.status = DecodeStatus(st);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

ServerProcess::ServerProcess(std::vector<std::string> args, std::string cwd, std::vector<std::string> extra_env) {
  log_path_ = cwd + "/.server-output.log";
  // stdout and stderr share one descriptor, so the log interleaves both streams in the order
  // written.
  int fd = open(log_path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> argv{ServerBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = StartIn(argv, cwd, Env(extra_env), fd, fd);
  close(fd);
}

// Sends SIGTERM and allows 10 seconds, then SIGKILL with 5 more. Wait reaps the child through
// Running, so no zombie remains.
ServerProcess::~ServerProcess() {
  if (Running()) {
    Signal(SIGTERM);
    if (Wait(std::chrono::seconds(10)) < 0) {
      Signal(SIGKILL);
      Wait(std::chrono::seconds(5));
    }
  }
}

// Polls every 50 ms and returns false at once if the server has exited, instead of waiting out the
// timeout.
bool ServerProcess::WaitHealthy(int port, const std::string& prefix, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Running()) return false;
    auto r = Get(port, prefix + "/health");
    if (r && r->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void ServerProcess::Signal(int sig) {
  // No signal is sent once the child has been reaped (status_ set), because its pid may then
  // belong to another process.
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

// The WNOHANG wait both checks and reaps. Once status_ is set it stays set, and every later call
// returns false without waiting again.
bool ServerProcess::Running() {
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = DecodeStatus(st);
    return false;
  }
  return true;
}

// Returns -1 if the process is still running at the deadline, otherwise its decoded status from
// DecodeStatus.
int ServerProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_.value_or(-1);
}

std::string ServerProcess::Output() const { return Slurp(log_path_); }

// INSERT OR IGNORE keeps any existing user 1. Its authority rows are deleted before being inserted
// again, so running this twice creates no duplicates.
RunResult PutTokenUser(const TempDir& dir) {
  return RunProgram({"sqlite3", dir.Join("console.db"),
                     "INSERT OR IGNORE INTO sys_users (id, uuid, username, password, authority_id, enable) "
                     "VALUES (1, '', 'admin', '', 888, 1);"
                     "DELETE FROM sys_user_authority WHERE sys_user_id = 1;"
                     "INSERT INTO sys_user_authority (sys_user_id, sys_authority_authority_id) VALUES (1, 888), (1, 9528);"},
                    dir.path());
}

}  // namespace kvz::testkit
