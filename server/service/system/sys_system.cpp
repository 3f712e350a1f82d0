#include "service/system/sys_system.h"

#include <sched.h>

#include <fstream>
#include <memory>
#include <string>

#include "global/config.h"
#include "global/log.h"
#include "utils/host_metrics.h"
#include "utils/mask.h"
#include "utils/record/json.h"

namespace kvz::service::system {

namespace {

// f(secret of a, the same secret of b) for every secret key but the db-list
// passwords, which are matched by alias-name.
template <class A, class B, class F>
void ForEachSecret(A& a, B& b, F&& f) {
  f(a.JWT.SigningKey, b.JWT.SigningKey);
  f(a.Redis.Password, b.Redis.Password);
  f(a.Email.Secret, b.Email.Secret);
  f(a.System.DefaultPassword, b.System.DefaultPassword);
  f(a.Mysql.Password, b.Mysql.Password);
  f(a.Mssql.Password, b.Mssql.Password);
  f(a.Pgsql.Password, b.Pgsql.Password);
  f(a.Oracle.Password, b.Oracle.Password);
  f(a.Sqlite.Password, b.Sqlite.Password);
  f(a.Qiniu.SecretKey, b.Qiniu.SecretKey);
  f(a.AliyunOSS.AccessKeySecret, b.AliyunOSS.AccessKeySecret);
  f(a.HuaWeiObs.SecretKey, b.HuaWeiObs.SecretKey);
  f(a.TencentCOS.SecretKey, b.TencentCOS.SecretKey);
  f(a.AwsS3.SecretKey, b.AwsS3.SecretKey);
}

const std::string kMask(utils::kSecretMask);

int64_t LiveThreads() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) {
      try {
        int64_t n = std::stoll(line.substr(8));
        if (n > 0) return n;
      } catch (...) {
      }
      break;
    }
  }
  return 1;
}

}  // namespace

void MaskConfigSecrets(config::Server& cfg) {
  auto mask = [](std::string& v) {
    if (!v.empty()) v = kMask;
  };
  ForEachSecret(cfg, cfg, [&](std::string& v, std::string&) { mask(v); });
  for (auto& e : cfg.DBList) mask(e.Password);
}

void RestoreMaskedSecrets(config::Server& received, const config::Server& live) {
  ForEachSecret(received, live, [](std::string& v, const std::string& stored) {
    if (v == kMask) v = stored;
  });
  for (auto& e : received.DBList) {
    if (e.Password != kMask) continue;
    std::string stored;
    for (const auto& l : live.DBList) {
      if (l.AliasName == e.AliasName) {
        stored = l.Password;
        break;
      }
    }
    e.Password = stored;
  }
}

model::system::System SystemConfigService::GetSystemConfig() const {
  model::system::System out;
  out.Config = *global::KVZ_CONFIG();
  MaskConfigSecrets(out.Config);
  return out;
}

Status SystemConfigService::SetSystemConfig(std::string_view body) const {
  // The masks are resolved and the file written under one hold of the writer
  // lock, so no other write-back or reload slips in between.
  auto lock = global::LockConfigWriter();
  auto vp = global::KVZ_VP();
  if (!vp) return Error("config file not loaded");
  auto live = global::KVZ_CONFIG();
  // The body is decoded over the live record: a section or key it leaves
  // out keeps its stored value instead of being written empty, which would
  // drop the signing key or the database section and leave the next start
  // in first-run state. A list that is sent replaces the stored one.
  model::system::System sys;
  sys.Config = *live;
  if (auto st = record::Unmarshal(body, sys); !st.ok()) return st;
  RestoreMaskedSecrets(sys.Config, *live);
  auto st = vp->WriteRecord(sys.Config);
  if (!st.ok()) return st;
  // Published at once rather than only when the watcher reloads: a second
  // write sent before that reload would otherwise resolve its masks against
  // the old secrets and put them back into the file.
  global::PublishConfig(std::make_shared<const config::Server>(std::move(sys.Config)));
  return Ok();
}

response::Os CurrentOs() {
  response::Os os;
  os.Platform = "linux";
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) os.NumCpu = CPU_COUNT(&set);
  if (os.NumCpu <= 0) os.NumCpu = 1;
#if defined(__clang__)
  os.Compiler = "clang";
#elif defined(__GNUC__)
  os.Compiler = "gcc";
#else
  os.Compiler = "unknown";
#endif
#ifdef __VERSION__
  os.Version = __VERSION__;
#endif
  os.NumTasks = LiveThreads();
  return os;
}

Result<response::Server> SystemConfigService::GetServerInfo() const {
  response::Server s;
  s.Os = CurrentOs();
  auto cpu = utils::InitCPU();
  if (!cpu.ok()) {
    global::KVZ_LOG().Error("func utils.InitCPU() Failed", {global::String("err", cpu.error().text())});
    return cpu.error();
  }
  s.Cpu = std::move(*cpu);
  auto ram = utils::InitRAM();
  if (!ram.ok()) {
    global::KVZ_LOG().Error("func utils.InitRAM() Failed", {global::String("err", ram.error().text())});
    return ram.error();
  }
  s.Ram = *ram;
  auto disk = utils::InitDisk();
  if (!disk.ok()) {
    global::KVZ_LOG().Error("func utils.InitDisk() Failed", {global::String("err", disk.error().text())});
    return disk.error();
  }
  s.Disk = *disk;
  return s;
}

SystemConfigService& SystemConfigServiceApp() {
  static SystemConfigService s;
  return s;
}

}  // namespace kvz::service::system
