// The configuration file under load: N writes through the system-configuration
// route's handler (each rewrites the file; the watcher reloads it) and then N
// reloads of a file edited behind the server's back. Prints the resident
// memory before and after each phase and the time of each write, against a
// reference: writing the same bytes with the atomic file writer alone.
// Run by hand: config_bench [config.yaml to start from] [N].
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/v1/system/sys_system.h"
#include "config/config.h"
#include "core/http/context.h"
#include "core/viper.h"
#include "global/config.h"
#include "utils/atomic_file.h"
#include "utils/record/json.h"
#include "service/system/sys_system.h"

using namespace kvz;
using Clock = std::chrono::steady_clock;

namespace {

long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double p50, p99, max, mean;
};

Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v[v.size() / 2], v[v.size() * 99 / 100], v.back(), sum / v.size()};
}

std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits until the live record shows the value (the watcher's reload).
bool WaitFor(int64_t count) {
  for (int i = 0; i < 2000; ++i) {
    if (global::KVZ_CONFIG()->System.LimitCountIP == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = argc > 1 && *argv[1] ? argv[1] : KVZ_DEFAULT_CONFIG;
  const int n = argc > 2 ? std::atoi(argv[2]) : 1000;
  char tmpl[] = "/tmp/kvz-config-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, path = dir + "/config.yaml";
  std::filesystem::copy_file(source, path);
  std::printf("config file: %s (%zu bytes), %d writes, %d reloads\n", source.c_str(), Slurp(path).size(), n, n);

  auto vp = core::Viper(path);
  global::SetVP(vp);
  v1::system::SystemApi api;

  // Reference: the same bytes through the atomic writer, nothing else.
  const std::string text = Slurp(path);
  std::vector<double> ref;
  for (int i = 0; i < 50; ++i) {
    auto t0 = Clock::now();
    (void)utils::WriteFileAtomic(dir + "/reference.yaml", text, 0600);
    ref.push_back(Ms(Clock::now() - t0));
  }
  const Stats r = Summarise(ref);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long rss0 = RssKiB();
  std::vector<double> writes;
  for (int i = 1; i <= n; ++i) {
    // What the console sends: the masked record read back, one value changed.
    auto sys = service::system::SystemConfigServiceApp().GetSystemConfig();
    sys.Config.System.LimitCountIP = 100000 + i;
    http::Request req;
    req.method = "POST";
    req.path = "/system/setSystemConfig";
    req.body = record::Marshal(sys);
    http::Context c(std::move(req));
    auto t0 = Clock::now();
    api.SetSystemConfig(c);
    writes.push_back(Ms(Clock::now() - t0));
    if (c.ResponseBody().find("\"code\":0") == std::string::npos) {
      std::fprintf(stderr, "write %d failed: %s\n", i, c.ResponseBody().c_str());
      return 1;
    }
  }
  WaitFor(100000 + n);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rss1 = RssKiB();

  // Reloads of a file edited by someone else: the watcher decodes each.
  std::string base = Slurp(path);
  const std::string key = "iplimit-count: " + std::to_string(100000 + n);
  size_t at = base.find(key);
  if (at == std::string::npos) {
    std::fprintf(stderr, "cannot find %s in the written file\n", key.c_str());
    return 1;
  }
  std::vector<double> reloads;
  for (int i = 1; i <= n; ++i) {
    std::string edited = base;
    edited.replace(at, key.size(), "iplimit-count: " + std::to_string(200000 + i));
    auto t0 = Clock::now();
    (void)utils::WriteFileAtomic(path, edited, 0600);
    if (!WaitFor(200000 + i)) {
      std::fprintf(stderr, "reload %d not seen\n", i);
      return 1;
    }
    reloads.push_back(Ms(Clock::now() - t0));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rss2 = RssKiB();
  malloc_trim(0);
  const long rss3 = RssKiB();

  const Stats w = Summarise(writes), l = Summarise(reloads);
  std::printf("reference write of the same bytes: p50 %.2f ms, max %.2f ms\n", r.p50, r.max);
  std::printf("setSystemConfig: p50 %.2f ms, p99 %.2f ms, max %.2f ms, mean %.2f ms (p50 %.1fx the reference)\n",
              w.p50, w.p99, w.max, w.mean, w.p50 / r.p50);
  std::printf("write of the first 100 vs the last 100: mean %.2f ms vs %.2f ms\n",
              Summarise({writes.begin(), writes.begin() + std::min(100, n)}).mean,
              Summarise({writes.end() - std::min(100, n), writes.end()}).mean);
  std::printf("reload (edit to live record): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", l.p50, l.p99, l.max);
  std::printf("resident memory: %ld KiB at start, %ld KiB after the writes (%+ld), %ld KiB after the reloads (%+ld), "
              "%ld KiB after malloc_trim\n",
              rss0, rss1, rss1 - rss0, rss2, rss2 - rss1, rss3);
  vp->StopWatching();
  global::SetVP(nullptr);
  std::filesystem::remove_all(dir);
  return 0;
}
