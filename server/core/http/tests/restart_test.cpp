// Signals on a separate server process: graceful stop, in-place restart
// under load, and a restart whose new process fails to start.
#include <gtest/gtest.h>

#include <signal.h>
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

struct Demo {
  pid_t pid = -1;
  uint16_t port = 0;
  fs::path port_file;

  bool Start(bool fail_on_restart = false) {
    port_file = fs::temp_directory_path() / ("kvz_demo_port_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove(port_file);
    pid = ::fork();
    if (pid == 0) {
      if (fail_on_restart) ::setenv("DEMO_FAIL_ON_RESTART", "1", 1);
      ::execl(KVZ_DEMO_SERVER, KVZ_DEMO_SERVER, "--port-file", port_file.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !ReadPortFile(); ++i) std::this_thread::sleep_for(10ms);
    return port != 0;
  }

  bool ReadPortFile() {
    std::ifstream in(port_file);
    int p = 0, who = 0;
    if (!(in >> p >> who)) return false;
    port = static_cast<uint16_t>(p);
    return true;
  }

  int Wait() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
  }
};

void StopForeign(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
}

TEST(Signals, TerminateLetsTheOpenRequestFinishAndExitsZero) {
  Demo d;
  ASSERT_TRUE(d.Start());
  std::optional<kvz::http::testing::Reply> r;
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
      if (r->close) c.reset();
    }
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) clients.emplace_back(worker, i % 2 == 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(d.pid, SIGHUP), 0);
  int old_status = d.Wait();
  std::this_thread::sleep_for(300ms);
  stop = true;
  for (auto& t : clients) t.join();

  EXPECT_EQ(old_status, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(done, 100);
  ASSERT_TRUE(d.ReadPortFile());
  std::set<std::string> seen = pids;
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen.count(std::to_string(d.pid)));
  for (const auto& p : seen)
    if (p != std::to_string(d.pid)) StopForeign(std::stoi(p));
}

TEST(Signals, FailedRestartKeepsTheOldProcessServing) {
  Demo d;
  ASSERT_TRUE(d.Start(/*fail_on_restart=*/true));
  ::kill(d.pid, SIGHUP);
  std::this_thread::sleep_for(800ms);
  auto r = GetOnce(d.port, "/pid");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::to_string(d.pid));
  ::kill(d.pid, SIGTERM);
  EXPECT_EQ(d.Wait(), 0);
}

}  // namespace
