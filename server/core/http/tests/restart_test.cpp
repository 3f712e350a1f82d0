// Signals on a separate server process: graceful stop, in-place restart
// under load, and a restart whose new process fails to start.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "core/http/tests/http_client.h"

namespace {

using kvz::http::testing::GetOnce;
using kvz::http::testing::RawConn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Handle to a separately forked demo server. Start launches it and waits for its port file, Wait
// reaps it within a bound, and ReadPortFile re-reads the file after a restart.
struct Demo {
  pid_t pid = -1;
  uint16_t port = 0;
  fs::path port_file;

  struct Options {
    bool fail_on_restart = false;
    std::vector<std::string> args;
    rlim_t open_files = 0;  // 0: inherited
    int stdout_fd = -1;     // -1: inherited
  };

  bool Start(bool fail_on_restart = false) {
    Options o;
    o.fail_on_restart = fail_on_restart;
    return Start(o);
  }

  bool Start(const Options& o) {
    // The name includes the test process pid and the test name, so parallel runs do not read each
    // other's file. It is removed first so that a stale file is not taken as readiness.
    port_file = fs::temp_directory_path() / ("kvz_demo_port_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove(port_file);
    std::vector<std::string> args = {KVZ_DEMO_SERVER, "--port-file", port_file.string()};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    // argv points into args, so args must stay alive until execv; both live through the fork.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      // The environment and the descriptor limit are set only in the child. _exit(127) after a
      // failed execv keeps the child from running the parent's destructors.
      if (o.fail_on_restart) ::setenv("DEMO_FAIL_ON_RESTART", "1", 1);
      if (o.open_files) {
        rlimit rl{o.open_files, o.open_files};
        ::setrlimit(RLIMIT_NOFILE, &rl);
      }
      if (o.stdout_fd >= 0) ::dup2(o.stdout_fd, STDOUT_FILENO);
      ::execv(KVZ_DEMO_SERVER, argv.data());
      ::_exit(127);
    }
    // Polls up to 500 times at 10 ms, about 5 s. On timeout port stays 0 and Start returns false.
    for (int i = 0; i < 500 && !ReadPortFile(); ++i) std::this_thread::sleep_for(10ms);
    return port != 0;
  }

  bool ReadPortFile() {
    std::ifstream in(port_file);
    int p = 0, who = 0;
    // The file holds the port followed by a second integer, and both must parse before the port is
    // accepted.
    if (!(in >> p >> who)) return false;
    port = static_cast<uint16_t>(p);
    return true;
  }

  int Wait() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      // Polls about 10 s for exit. It returns the exit code, -1 for a death by signal, or -2 when
      // the process had to be killed.
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
  }
};

// Used for the restarted server, which is not a child of the test and so cannot be reaped.
// kill(pid, 0) is polled for up to about 5 s until the process is gone.
void StopForeign(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
}

TEST(Signals, TerminateLetsTheOpenRequestFinishAndExitsZero) {
  Demo d;
  ASSERT_TRUE(d.Start());
  std::optional<kvz::http::testing::Reply> r;
  // The request starts about 200 ms before SIGTERM and sleeps 700 ms, so it is still in flight
  // when the stop begins.
  std::thread t([&] { r = GetOnce(d.port, "/sleep?ms=700"); });
  std::this_thread::sleep_for(200ms);
  ::kill(d.pid, SIGTERM);
  t.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "slept");
  EXPECT_EQ(d.Wait(), 0);
}

TEST(Signals, HangUpUnderLoadLosesNoRequest) {
  Demo d;
  ASSERT_TRUE(d.Start());
  std::atomic<bool> stop{false};
  std::atomic<int> done{0}, lost{0};
  std::mutex mu;
  std::set<std::string> pids;
  // Even-numbered workers keep one connection across the restart, while odd-numbered ones open a
  // new connection per request and send Connection: close.
  auto worker = [&](bool keep_alive) {
    std::unique_ptr<RawConn> c;
    while (!stop) {
      if (!c || !keep_alive) c = std::make_unique<RawConn>(d.port);
      if (!c->ok()) {
        ++lost;
        c.reset();
        continue;
      }
      auto r = c->Get("/pid", keep_alive ? "" : "Connection: close\r\n");
      if (!r || r->status != 200) {
        ++lost;
        c.reset();
        continue;
      }
      ++done;
      {
        std::lock_guard<std::mutex> g(mu);
        pids.insert(r->body);
      }
      // Once the server announces close, the next round opens a fresh connection instead of
      // reusing one that is ending.
      if (r->close) c.reset();
    }
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) clients.emplace_back(worker, i % 2 == 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(d.pid, SIGHUP), 0);
  // Only the old process exits; its replacement keeps serving and later shows up in pids.
  int old_status = d.Wait();
  std::this_thread::sleep_for(300ms);
  stop = true;
  for (auto& t : clients) t.join();

  EXPECT_EQ(old_status, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(done, 100);
  ASSERT_TRUE(d.ReadPortFile());
  std::set<std::string> seen = pids;
  // Exactly two distinct pids must have answered: the original one and the one started by SIGHUP,
  // which StopForeign then stops.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen.count(std::to_string(d.pid)));
  for (const auto& p : seen)
    if (p != std::to_string(d.pid)) StopForeign(std::stoi(p));
}

TEST(Signals, FailedRestartKeepsTheOldProcessServing) {
  Demo d;
  ASSERT_TRUE(d.Start(/*fail_on_restart=*/true));
  ::kill(d.pid, SIGHUP);
  // Gives the failing replacement time to try and fail before checking that the original pid still
  // answers.
  std::this_thread::sleep_for(800ms);
  auto r = GetOnce(d.port, "/pid");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::to_string(d.pid));
  ::kill(d.pid, SIGTERM);
  EXPECT_EQ(d.Wait(), 0);
}

// At the descriptor limit new clients are turned away at once, not left
// hanging, and the server answers again as soon as idle connections close.
TEST(Limits, RecoversFromDescriptorExhaustion) {
  Demo d;
  Demo::Options o;
  o.open_files = 64;
  o.args = {"--idle-ms", "1500"};
  ASSERT_TRUE(d.Start(o));
  std::vector<std::unique_ptr<RawConn>> held;
  int refused = 0;
  // Stops after five refusals or 100 attempts; with a limit of 64 descriptors the refusals come
  // well before 100.
  for (int i = 0; i < 100 && refused < 5; ++i) {
    auto c = std::make_unique<RawConn>(d.port);
    if (!c->ok()) {
      ++refused;
      continue;
    }
    auto r = c->Get("/health");
    // Held connections keep their descriptors open until the server's 1500 ms idle timeout closes
    // them.
    if (r && r->status == 200) held.push_back(std::move(c));
    else ++refused;  // closed without an answer
  }
  EXPECT_GE(refused, 5);
  EXPECT_GT(held.size(), 20u);
  // The idle connections are closed by the server after their idle time.
  for (auto& c : held) EXPECT_TRUE(c->WaitClosed(10000));
  auto r = GetOnce(d.port, "/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "\"ok\"");
  ::kill(d.pid, SIGTERM);
  EXPECT_EQ(d.Wait(), 0);
}

// The request log line reaches a pipe right after the request, long
// before any buffer would fill, and it arrives whole.
TEST(EngineRequestLog, LineIsVisibleThroughAPipeRightAway) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Demo d;
  Demo::Options o;
  o.args = {"--request-log"};
  o.stdout_fd = fds[1];
  ASSERT_TRUE(d.Start(o));
  ::close(fds[1]);
  auto r = GetOnce(d.port, "/health?probe=1");
  ASSERT_TRUE(r);
  std::string got;
  while (got.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0) << "no request log line within 5 s";
    char buf[4096];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  // The server is still running: the line did not wait for its exit.
  EXPECT_EQ(::kill(d.pid, 0), 0);
  // rfind with position 0 returns 0 only when got starts with the prefix.
  EXPECT_EQ(got.rfind("[HTTP] ", 0), 0u) << got;
  EXPECT_NE(got.find("| 200 |"), std::string::npos) << got;
  EXPECT_NE(got.find("\"/health?probe=1\"\n"), std::string::npos) << got;
  ::kill(d.pid, SIGTERM);
  EXPECT_EQ(d.Wait(), 0);
  ::close(fds[0]);
}

}  // namespace
