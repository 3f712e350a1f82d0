/*
 * Gathers host facts for the overview module by reading host files and running host programs, then
 * hands each raw text to a parser from parse.h; it also applies time, zone, hostname and power
 * settings. Every host file path goes through HostPath, which prefixes the root stored by
 * SetHostRoot under a shared mutex, so both may be called from any thread. The OverviewService
 * methods call the free getters in a fixed order and return the first error met instead of a
 * partial record. CPU and network samples each block for about one second. Power actions resolve
 * their program first, then detach a thread that runs it three seconds later.
 */
#include "modules/overview/service/overview_service.h"

#include <net/if.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "global/log.h"
#include "modules/overview/service/parse.h"
#include "utils/atomic_file.h"
#include "utils/file_operations.h"
#include "utils/process.h"

namespace kvz::overview::service {
namespace {

// Function-local statics are built on first use, so the lock and the root exist even when HostPath
// is reached from another file's static initialization.
std::mutex& RootMu() {
  static std::mutex m;
  return m;
}
std::string& Root() {
  static std::string r;
  return r;
}

// The path is mapped below the host root for opening, but error texts name the unmapped absolute
// path. An empty file gives an empty string, not an error.
Result<std::string> ReadFile(std::string_view absolute) {
  std::string p = HostPath(absolute);
  std::ifstream in(p, std::ios::binary);
  if (!in) return Error(fmt::format("open {}: {}", absolute, std::strerror(errno)));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error(fmt::format("read {}: {}", absolute, std::strerror(errno)));
  return ss.str();
}

Result<std::string> ReadTrimmed(std::string_view absolute) {
  auto r = ReadFile(absolute);
  if (!r.ok()) return r.error();
  return utils::TrimSpaceText(*r);
}

// For programs whose whole output is one value, such as `nproc` or `uname -r`: surrounding
// whitespace and the trailing newline are dropped.
Result<std::string> ProgramTrimmed(const std::string& program, const std::vector<std::string>& args) {
  auto r = utils::Output(program, args);
  if (!r.ok()) return r.error();
  return utils::TrimSpaceText(*r);
}

// The program found when the request was answered is the one run 3 seconds
// later, whatever the search path holds by then.
void PowerTask(std::string path, std::vector<std::string> args, const char* fail_text) {
  // path and args are moved into the lambda so the detached thread owns them; fail_text is kept as
  // a raw pointer, which holds here because only string literals are passed.
  std::thread([path = std::move(path), args = std::move(args), fail_text] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto st = utils::RunQuiet(path, args);
    // Logged, not fatal: a host that refuses to go down keeps its console.
    if (!st.ok()) global::KVZ_LOG().Error(fail_text, {global::Err(st.error())});
  }).detach();
}

// A power action answers at once, so a program that is not installed must
// be told before the reply, not discovered by the task.
Result<std::string> NeedProgram(const std::string& program) {
  // On failure the error carries utils::kExecNotFound as a separate code next to the message, so a
  // missing program can be told apart from other failures.
  if (auto path = utils::LookPath(program)) return *path;
  return Error(fmt::format("exec: \"{}\": executable file not found in $PATH", program),
               std::string(utils::kExecNotFound));
}

}  // namespace

// Trailing slashes are stripped because HostPath concatenates plainly: "/tmp/fx/" becomes
// "/tmp/fx", and "/etc/motd" then maps to "/tmp/fx/etc/motd". A root of "/" alone becomes "", the
// real root.
void SetHostRoot(std::string root) {
  std::lock_guard lk(RootMu());
  while (!root.empty() && root.back() == '/') root.pop_back();
  Root() = std::move(root);
}

// Plain concatenation, not a path join: the argument must begin with "/" to land below the root.
std::string HostPath(std::string_view absolute) {
  std::lock_guard lk(RootMu());
  return Root() + std::string(absolute);
}

// The kernel's node name from uname; it is not read from /etc/hostname and is not mapped through
// the host root.
Result<std::string> getHostname() {
  utsname u{};
  if (uname(&u) != 0) return Error(fmt::format("uname: {}", std::strerror(errno)));
  return std::string(u.nodename);
}

Result<std::string> getSystemName() {
  auto text = ReadFile("/etc/os-release");
  if (!text.ok()) return text.error();
  return ParseSystemName(*text);
}

// A missing or unreadable motd is not an error; it yields an empty string.
std::string getMOTD() {
  auto r = ReadTrimmed("/etc/motd");
  return r.ok() ? *r : std::string();
}

// LocalOffset lets the year-less login date be read at the host offset in force on that date.
Result<model::OverviewLoginInfo> getLastLoginInfo() {
  auto out = utils::Output("last", {"-n", "1"});
  if (!out.ok()) return out.error();
  return ParseLastLogin(*out, Time::Now(), LocalOffset);
}

// The whole trimmed output must be a number: "8" gives 8, while "", "8 cores" or an out-of-range
// value give an error.
Result<int64_t> getCPUCoreCount() {
  auto out = ProgramTrimmed("nproc", {});
  if (!out.ok()) return out.error();
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(out->c_str(), &end, 10);
  if (out->empty() || end != out->c_str() + out->size() || errno == ERANGE)
    return Error(fmt::format("strconv.Atoi: parsing \"{}\": invalid syntax", *out));
  return static_cast<int64_t>(v);
}

// mpstat runs first and takes about one second; a failure of either mpstat or nproc fails the
// whole result.
Result<model::OverviewCPUInfo> getCPUInfo() {
  auto out = utils::Output("mpstat", {"1", "1"});
  if (!out.ok()) return out.error();
  auto usage = ParseMpstat(*out);
  if (!usage.ok()) return usage.error();
  auto cores = getCPUCoreCount();
  if (!cores.ok()) return cores.error();
  return model::OverviewCPUInfo{*cores, *usage};
}

// `free -m` reports MiB; ParseFree converts to KiB.
Result<model::OverviewMemoryInfo> getMemoryInfo() {
  auto out = utils::Output("free", {"-m"});
  if (!out.ok()) return out.error();
  return ParseFree(*out);
}

Result<model::OverviewDiskRate> getDiskIOStats() {
  auto out = utils::Output("iostat", {"-d", "-k", "-x"});
  if (!out.ok()) return out.error();
  return ParseIostat(*out);
}

// Only names from if_nameindex are summed, so a counter line in /proc/net/dev for a name missing
// from that list is ignored.
Result<model::OverviewNetworkRate> getNetworkRateAll() {
  std::vector<std::string> names;
  struct if_nameindex* list = if_nameindex();
  if (!list) return Error(fmt::format("route ip+net: {}", std::strerror(errno)));
  // The list ends at the entry whose index is 0 or whose name is null.
  for (auto* p = list; p->if_index != 0 && p->if_name; ++p) names.emplace_back(p->if_name);
  // The names are copied out before the list is released.
  if_freenameindex(list);
  auto read = [] () -> Result<std::map<std::string, NetCounters>> {
    auto text = ReadFile("/proc/net/dev");
    if (!text.ok()) return text.error();
    return ParseProcNetDev(*text);
  };
  auto first = read();
  if (!first.ok()) return first.error();
  // The one-second gap makes the counter difference a per-second figure, which NetworkRate takes
  // it to be.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto second = read();
  if (!second.ok()) return second.error();
  return NetworkRate(names, *first, *second);
}

Result<std::string> getCPUModel() {
  auto text = ReadFile("/proc/cpuinfo");
  if (!text.ok()) return text.error();
  return ParseCPUModel(*text);
}

// The optional stays empty when lspci prints no device lines.
Result<std::optional<std::vector<model::OverviewPCIDevice>>> getPCIDevices() {
  auto out = utils::Output("lspci", {"-nn"});
  if (!out.ok()) return out.error();
  return parseLSPCIOutput(*out);
}

Result<std::vector<model::OverviewMemoryModule>> getMemoryModules() {
  auto out = utils::Output("dmidecode", {"-t", "memory"});
  if (!out.ok()) return out.error();
  return ParseMemoryModules(*out);
}

// "--" ends option parsing, so a zone beginning with "-" is passed as a value, not read as an
// option.
Status setLinuxSystemTimezone(const std::string& zone) {
  return utils::RunQuiet("timedatectl", {"set-timezone", "--", zone});
}

Status setLinuxSystemTime(int64_t unix_seconds) {
  // The text is formed in UTC and read by date in UTC, so the clock lands on
  // the requested instant whatever zone the host or this process is in.
  utils::Command cmd;
  cmd.program = "date";
  cmd.args = {"-s", UtcClockText(unix_seconds)};
  cmd.capture = utils::Capture::None;
  cmd.env = {"TZ=UTC"};
  return utils::Run(cmd).status;
}

// As with the zone, "--" keeps a profile starting with "-" from being read as an option.
Status setTunedProfile(const std::string& profile) {
  return utils::RunQuiet("tuned-adm", {"profile", "--", profile});
}

// Steps run in order: NUL refusal, name syntax, program lookup, atomic file write, environment
// update, program run. The first failure stops all later steps.
Status setHostname(const std::string& name) {
  if (auto st = utils::RefuseNul("host name", name); !st.ok()) return st;
  auto ok = CheckHostname(name);
  if (!ok.ok()) return ok;
  // A host without the program keeps its file and environment: the
  // program is found before anything is changed, and that one is run.
  auto program = NeedProgram("hostname");
  if (!program.ok()) return program.error();
  // The file is written below the host root with mode 0644; the atomic write leaves readers either
  // the old or the new content.
  auto st = utils::WriteFileAtomic(HostPath("/etc/hostname"), name, 0644);
  if (!st.ok()) return st;
  // Updates HOSTNAME in this process's environment only.
  utils::SetEnv("HOSTNAME", name);
  // The resolved path is run, so the program checked earlier is the one executed.
  return utils::RunQuiet(*program, {"--", name});
}

// The getters run in order and stop at the first error; only the motd step cannot fail.
Result<model::OverviewBaseInfo> OverviewService::OverviewGetBaeInfo() const {
  model::OverviewBaseInfo info;
  auto h = getHostname();
  if (!h.ok()) return h.error();
  info.hostname = *h;
  auto n = getSystemName();
  if (!n.ok()) return n.error();
  info.system_name = *n;
  info.motd = getMOTD();
  auto l = getLastLoginInfo();
  if (!l.ok()) return l.error();
  info.last_login_info = *l;
  return info;
}

Result<model::OverviewSystemUsage> OverviewService::OverviewGetSystemUsage() const {
  auto cpu = getCPUInfo();
  if (!cpu.ok()) return cpu.error();
  auto mem = getMemoryInfo();
  if (!mem.ok()) return mem.error();
  return model::OverviewSystemUsage{*cpu, *mem};
}

// product_serial is stored as the asset tag. A missing DMI file or machine-id fails the whole
// call.
Result<model::OverviewSystemHardware> OverviewService::OverviewGetSystemHardware() const {
  model::OverviewSystemHardware hw;
  auto m = ReadTrimmed("/sys/class/dmi/id/product_name");
  if (!m.ok()) return m.error();
  hw.system_model = *m;
  auto a = ReadTrimmed("/sys/class/dmi/id/product_serial");
  if (!a.ok()) return a.error();
  hw.asset_tag = *a;
  // machine-id goes through `cat` on the mapped path, so its errors come from the program, not
  // from ReadFile.
  auto id = ProgramTrimmed("cat", {HostPath("/etc/machine-id")});
  if (!id.ok()) return id.error();
  hw.machine_id = *id;
  return hw;
}

Result<model::OverviewSystemHardwareDetail> OverviewService::OverviewGetSystemHardwareDetail() const {
  model::OverviewSystemHardwareDetail d;
  // Each Step pairs a destination field with its reader; the table runs in order, and the first
  // failure returns at once, discarding the partly filled record.
  struct Step {
    std::string* into;
    std::function<Result<std::string>()> read;
  };
  Step steps[] = {
      {&d.uptime, [] { return ProgramTrimmed("uptime", {"-p"}); }},
      {&d.system_type, [] { return ProgramTrimmed("uname", {"-o"}); }},
      {&d.system_version, [] { return ProgramTrimmed("uname", {"-r"}); }},
      {&d.bios, [] { return ReadTrimmed("/sys/class/dmi/id/bios_vendor"); }},
      {&d.bios_version, [] { return ReadTrimmed("/sys/class/dmi/id/bios_version"); }},
      {&d.bios_release_date, [] { return ReadTrimmed("/sys/class/dmi/id/bios_date"); }},
      {&d.cpu_model, [] { return getCPUModel(); }},
  };
  for (auto& s : steps) {
    auto v = s.read();
    if (!v.ok()) return v.error();
    *s.into = *v;
  }
  auto pci = getPCIDevices();
  if (!pci.ok()) return pci.error();
  d.pci_device = *pci;
  auto mem = getMemoryModules();
  if (!mem.ok()) return mem.error();
  d.memory = *mem;
  return d;
}

// Time::Now() is taken after the sample, so the stamp marks the end of the mpstat second.
Result<model::OverviewCpuUsage> OverviewService::OverViewGetCpuUsage() const {
  auto c = getCPUInfo();
  if (!c.ok()) return c.error();
  return model::OverviewCpuUsage{Time::Now(), *c};
}

Result<model::OverviewMemoryUsage> OverviewService::OverViewGetMemoryUsage() const {
  auto m = getMemoryInfo();
  if (!m.ok()) return m.error();
  return model::OverviewMemoryUsage{Time::Now(), *m};
}

Result<model::OverviewDiskUsage> OverviewService::OverViewGetDiskUsage() const {
  auto d = getDiskIOStats();
  if (!d.ok()) return d.error();
  return model::OverviewDiskUsage{Time::Now(), *d};
}

Result<model::OverviewNetUsage> OverviewService::OverViewGetNetUsage() const {
  auto n = getNetworkRateAll();
  if (!n.ok()) return n.error();
  return model::OverviewNetUsage{Time::Now(), *n};
}

Result<model::OverviewConfiguration> OverviewService::OverviewGetConfiguration() const {
  model::OverviewConfiguration c;
  auto h = getHostname();
  if (!h.ok()) return h.error();
  c.hostname = *h;
  // The format yields the fixed 19-character layout that ParseDateOutput requires.
  auto date = utils::Output("date", {"+%Y-%m-%d %H:%M:%S"});
  if (!date.ok()) return date.error();
  // The digits are the host's local reading; they carry the host's offset.
  auto t = ParseDateOutput(*date, LocalOffset);
  if (!t.ok()) return t.error();
  c.system_time = *t;
  auto tz = ProgramTrimmed("timedatectl", {"show", "-p", "Timezone", "--value"});
  if (!tz.ok()) return tz.error();
  c.time_zone = *tz;
  // A host without an RSA host key leaves the field empty.
  std::string key = HostPath("/etc/ssh/ssh_host_rsa_key.pub");
  // access checks existence only; a key that exists but that ssh-keygen cannot read fails the
  // whole call.
  if (access(key.c_str(), F_OK) == 0) {
    auto pub = ProgramTrimmed("ssh-keygen", {"-lf", key});
    if (!pub.ok()) return pub.error();
    c.ssh_pub = *pub;
  }
  return c;
}

// Both parts are optional: an empty zone is skipped, and Now == 0 leaves the clock alone, so the
// epoch itself cannot be set. The zone goes first, so a zone failure returns before the clock is
// touched.
Status OverviewService::OverviewSetTime(const model::OverviewTimeSetReq& req) const {
  if (!req.TimeZone.empty()) {
    auto st = setLinuxSystemTimezone(req.TimeZone);
    if (!st.ok()) return st;
  }
  if (req.Now != 0) return setLinuxSystemTime(req.Now);
  return {};
}

// Success means only that the task was scheduled; a failure of reboot itself shows up only in the
// log.
Status OverviewService::OverViewRestartSystem() const {
  auto path = NeedProgram("reboot");
  if (!path.ok()) return path.error();
  PowerTask(*path, {}, "fail to restart system");
  return {};
}

Status OverviewService::OverViewShutdownSystem() const {
  auto path = NeedProgram("shutdown");
  if (!path.ok()) return path.error();
  PowerTask(*path, {"-h", "now"}, "fail to shutdown system");
  return {};
}

// One shared instance, built on first call; its methods are const and keep no state of their own.
OverviewService& OverviewServiceApp() {
  static OverviewService s;
  return s;
}

}  // namespace kvz::overview::service
