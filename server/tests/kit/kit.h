#pragma once
// Integration kit for tests: temporary workspaces, the built server as a
// child process, and a small blocking HTTP/1.1 client.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvz::testkit {

// A fresh directory under the system temp dir, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// A TCP port on loopback that nothing listens on at the moment of the call.
int FreePort();

// The path of the built server binary.
std::string ServerBinary();

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Sends one request on a new connection (Connection: close) and reads the
// whole response. Fails (nullopt) when the connection cannot be made.
std::optional<HttpResponse> Send(int port, const HttpRequest& req,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
std::optional<HttpResponse> Get(int port, const std::string& target,
                                std::vector<std::pair<std::string, std::string>> headers = {});
std::optional<HttpResponse> Post(int port, const std::string& target, const std::string& body,
                                 std::vector<std::pair<std::string, std::string>> headers = {});

// Runs a program to its end; returns its exit status and what it wrote.
struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& extra_env = {});

// Puts user 1, holding roles 888 and 9528, into the SQLite file
// console.db of a server's working directory (the server has made its
// tables once it answers /health). The token check follows the token's
// user as it is now, so tokens minted for user 1 need that user.
RunResult PutTokenUser(const TempDir& dir);

// The server as a child process in a working directory.
class ServerProcess {
 public:
  ServerProcess(std::vector<std::string> args, std::string cwd, std::vector<std::string> extra_env = {});
  ~ServerProcess();  // stops it (SIGTERM, then SIGKILL) if still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until GET <prefix>/health answers 200 on port.
  bool WaitHealthy(int port, const std::string& prefix = "",
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int sig);
  // Waits for the exit; returns the status (128 + signal when killed).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(70));
  bool Running();
  // What the server wrote so far to standard output and standard error.
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::string log_path_;
  std::optional<int> status_;
};

}  // namespace kvz::testkit
