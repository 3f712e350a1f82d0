// The overview handlers and routes over fake host programs and a fixture
// tree of host files. No test here changes this machine's name, time,
// tuning or power state: every program that would is a fake.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "core/http/context.h"
#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/overview/controller/http/overview.h"
#include "modules/overview/entry.h"
#include "modules/overview/service/overview_service.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

namespace fs = std::filesystem;
namespace hc = kvz::overview::controller;
namespace ov = kvz::overview::service;
using kvz::router::testing::PostToHandler;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;

namespace {

// A missing file reads as an empty string, which lets the log checks expect "" before any script
// has written to the log.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is flushed and closed at the end of its statement, before chmod runs. So a
// script written with 0755 is complete and executable when a handler runs it.
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// A writable copy of the fixture host tree, used as the host root while
// the object lives.
class HostTree {
 public:
  // mkdtemp fills in the XXXXXX of tmpl. Each test gets its own copy, so removing or rewriting a
  // host file never touches the shared fixture.
  HostTree() {
    char tmpl[] = "/tmp/kvz-ov-host-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::copy(Fixture("overview/host"), dir_, fs::copy_options::recursive);
    ov::SetHostRoot(dir_);
  }
  // The host root is reset before the copy goes away, so no later read lands in a removed
  // directory. The error_code overload keeps the destructor from throwing.
  ~HostTree() {
    ov::SetHostRoot("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // abs must begin with "/", since it is appended to the directory with no separator.
  std::string Path(const std::string& abs) const { return dir_ + abs; }

 private:
  std::string dir_;
};

// msg is pasted in unescaped, so callers pass text already in its JSON form, such as a literal
// backslash-n.
std::string Fail(const std::string& msg) { return R"({"code":7,"data":{},"msg":")" + msg + R"("})"; }
const std::string kOk = R"({"code":0,"data":{},"msg":"操作成功"})";

// The real host name is spliced into expected replies, so they hold on any machine.
std::string Hostname() { return *ov::getHostname(); }

// A stand-in that appends "<name> TZ=<TZ> <args...>" to a shared log, so
// that the order of two programs and their environment can be checked.
void LoggingScript(const FakePrograms& fake, const std::string& name, const std::string& log, int status = 0) {
  // ${TZ-} logs an unset TZ as empty. Each argument is bracketed so that one argument with a
  // space, like the clock text, can be told from two.
  std::string path = fake.Dir() + "/" + name;
  WriteText(path,
            "#!/bin/sh\nprintf '%s TZ=%s' '" + name + "' \"${TZ-}\" >> '" + log +
                "'\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> '" + log + "'; done\necho >> '" + log +
                "'\nexit " + std::to_string(status) + "\n",
            0755);
}

// A later reply for one program: a fake of its own put in front of the
// fakes already on the path.
std::unique_ptr<FakePrograms> Shadow(const std::string& name, FakeReply reply) {
  // The caller keeps the returned object, and the block scopes in the tests rely on the shadow
  // reply lasting only that long.
  auto f = std::make_unique<FakePrograms>();
  f->Reply(name, std::move(reply));
  f->PutFirstOnPath();
  return f;
}

}  // namespace

TEST(OverviewHandlers, InfoReadsHostFilesAndLastLogin) {
  HostTree host;
  FakePrograms fake;
  fake.Reply("last", FakeReply::Out("root     pts/0        192.0.2.7        Mon Dec 14 06:00   still logged in\n\n"
                                    "wtmp begins Mon Dec  1 00:00:00 2025\n"));
  fake.PutFirstOnPath();
  // The body is not read for this route, so even non-JSON text is answered.
  std::string reply = PostToHandler(hc::OverviewGetBaseInfo, "ignored");
  // A regex is used because the year and the zone offset of the login time come from this
  // machine's clock and zone.
  std::regex want(R"(\{"code":0,"data":\{"hostname":")" + Hostname() +
                  R"j(","system_name":"Debian GNU/Linux 12 \(bookworm\)","motd":"Welcome to the test host.",)j"
                  R"j("last_login_info":\{"login_time":"20\d\d-12-14T06:00:00(Z|[+-]\d\d:\d\d)","login_ip":"192.0.2.7",)j"
                  R"("terminal":"pts/0"\}\},"msg":"success"\})");
  EXPECT_TRUE(std::regex_match(reply, want)) << reply;
  // last is asked for one record only.
  EXPECT_EQ(fake.Calls("last").at(0).args, (std::vector<std::string>{"-n", "1"}));

  // The latest log-in was no pseudo-terminal one: an empty record, not a failure.
  auto reboot_line = Shadow("last", FakeReply::Out("reboot   system boot  6.1.0-13-amd64   Mon Dec 14 06:00   still running\n"));
  fs::remove(host.Path("/etc/motd"));
  // With no pts record the login info holds a zero time and empty strings, and the missing motd
  // gives "".
  EXPECT_EQ(PostToHandler(hc::OverviewGetBaseInfo),
            R"({"code":0,"data":{"hostname":")" + Hostname() +
                R"j(","system_name":"Debian GNU/Linux 12 (bookworm)","motd":"","last_login_info":{"login_time":"0001-01-01T00:00:00Z","login_ip":"","terminal":""}},"msg":"success"})j");

  // Without PRETTY_NAME the whole report fails, not just the field.
  WriteText(host.Path("/etc/os-release"), "NAME=x\n");
  EXPECT_EQ(PostToHandler(hc::OverviewGetBaseInfo), Fail("获取失败:system name not found in /etc/os-release"));
  // os-release is repaired so that the failure now comes from last. Only its exit status reaches
  // the message, not its stderr.
  auto no_wtmp = Shadow("last", FakeReply::Err("last: cannot open /var/log/wtmp\n", 1));
  WriteText(host.Path("/etc/os-release"), "PRETTY_NAME=x\n");
  EXPECT_EQ(PostToHandler(hc::OverviewGetBaseInfo), Fail("获取失败:exit status 1"));
}

TEST(OverviewHandlers, UsageAndSamples) {
  HostTree host;
  FakePrograms fake;
  fake.Reply("mpstat", FakeReply::File(Fixture("overview/mpstat.txt")));
  fake.Reply("nproc", FakeReply::Out("8\n"));
  fake.Reply("free", FakeReply::File(Fixture("overview/free.txt")));
  fake.Reply("iostat", FakeReply::File(Fixture("overview/iostat.txt")));
  fake.PutFirstOnPath();

  // cores comes from nproc, and memory usage is 1169 MiB times 1024.
  EXPECT_EQ(PostToHandler(hc::OverviewGetSystemUsage),
            R"({"code":0,"data":{"cpu_info":{"cores":8,"usage":38.37},"memory_info":{"total_capacity":24681472,"usage":1197056}},"msg":"success"})");
  // mpstat takes one one-second sample.
  EXPECT_EQ(fake.Calls("mpstat").at(0).args, (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(fake.Calls("free").at(0).args, (std::vector<std::string>{"-m"}));

  // Each sample carries the time it was taken beside its figures, not nested.
  const std::string now = R"j("now":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)")j";
  // Checks the reply around the "now" stamp by regex, since the time changes between runs.
  auto expect_sample = [&](kvz::router::testing::ModuleHandler h, const std::string& figures) {
    std::string reply = PostToHandler(h);
    EXPECT_TRUE(std::regex_match(reply, std::regex(R"(\{"code":0,"data":\{)" + now + "," + figures +
                                                   R"(\},"msg":"success"\})")))
        << reply;
  };
  expect_sample(hc::OverViewGetCpuUsage, R"("cores":8,"usage":38.37)");
  expect_sample(hc::OverViewGetMemoryUsage, R"("total_capacity":24681472,"usage":1197056)");
  expect_sample(hc::OverViewGetDiskUsage, R"("read_rate":1747.95,"write_rate":2230.66)");
  EXPECT_EQ(fake.Calls("iostat").at(0).args, (std::vector<std::string>{"-d", "-k", "-x"}));
  // The counters of the fixture do not move between the two readings.
  expect_sample(hc::OverViewGetNetUsage, R"("receive_rate":0,"transmit_rate":0)");

  auto short_mpstat = Shadow("mpstat", FakeReply::Out("Linux\n\nonly three"));
  // The whole short output is quoted in the message, its newlines JSON-escaped.
  EXPECT_EQ(PostToHandler(hc::OverViewGetCpuUsage), Fail(R"(获取失败:unexpected mpstat output: Linux\n\nonly three)"));
  auto short_iostat = Shadow("iostat", FakeReply::Out("x\nDevice r/s rkB/s w/s wkB/s\nsda 1 2 3 4\n"));
  EXPECT_EQ(PostToHandler(hc::OverViewGetDiskUsage), Fail("获取失败:unexpected output format"));
  auto short_free = Shadow("free", FakeReply::Out("total\n"));
  // Only the start of the message is fixed here.
  EXPECT_EQ(PostToHandler(hc::OverViewGetMemoryUsage).find(R"({"code":7,"data":{},"msg":"获取失败:unexpected free output)"), 0u);
  fs::remove(host.Path("/proc/net/dev"));
  EXPECT_EQ(PostToHandler(hc::OverViewGetNetUsage), Fail("获取失败:open /proc/net/dev: No such file or directory"));

  // An empty fake set made the only path means no program can be found. The message then names the
  // missing one.
  FakePrograms none;
  none.UseOnlyOnPath();
  EXPECT_EQ(PostToHandler(hc::OverviewGetSystemUsage), Fail("获取失败:error: mpstat not found. Please install mpstat"));
  EXPECT_EQ(PostToHandler(hc::OverViewGetDiskUsage), Fail("获取失败:error: iostat not found. Please install iostat"));
}

TEST(OverviewHandlers, Hardware) {
  HostTree host;
  FakePrograms fake;
  fake.Reply("uptime", FakeReply::Out("up 3 days, 2 hours, 5 minutes\n"));
  fake.ReplyTo("uname", {"-o"}, FakeReply::Out("GNU/Linux\n"));
  fake.ReplyTo("uname", {"-r"}, FakeReply::Out("6.1.0-13-amd64\n"));
  fake.Reply("lspci", FakeReply::File(Fixture("overview/lspci.txt")));
  fake.Reply("dmidecode", FakeReply::File(Fixture("overview/dmidecode.txt")));
  fake.PutFirstOnPath();  // `cat` is the real one, reading the fixture's machine id

  // system_model comes from the host tree's DMI files and asset_tag from product_serial.
  EXPECT_EQ(PostToHandler(hc::OverviewGetSystemHardware),
            R"j({"code":0,"data":{"system_model":"Standard PC (Q35 + ICH9, 2009)","asset_tag":"SN-0042","machine_id":"0123456789abcdef0123456789abcdef"},"msg":"success"})j");

  std::string detail = PostToHandler(hc::OverviewGetSystemHardwareDetail);
  // Only the text before the PCI list is compared exactly. The lists are checked by their first
  // entries below.
  EXPECT_EQ(detail.substr(0, detail.find("\"pci_device\"")),
            R"({"code":0,"data":{"uptime":"up 3 days, 2 hours, 5 minutes","system_type":"GNU/Linux","system_version":"6.1.0-13-amd64","bios":"SeaBIOS","bios_version":"rel-1.16.2-0","bios_release_date":"04/01/2014","cpu_model":"Intel(R) Xeon(R) Platinum 8480C",)");
  EXPECT_NE(detail.find(R"("pci_device":[{"class":"Host bridge","description":"Intel Corporation Device [8086:0d57]","slot":"00:00.0"},)"),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find(R"("memory":[{"id":"DIMM A","topology":"","type":"DDR4","size":"16 GB","status":"","rank":"2","speed":"3200 MT/s"},{"id":"DIMM B",)"),
            std::string::npos)
      << detail;
  EXPECT_EQ(fake.Calls("dmidecode").at(0).args, (std::vector<std::string>{"-t", "memory"}));
  EXPECT_EQ(fake.Calls("lspci").at(0).args, (std::vector<std::string>{"-nn"}));
  EXPECT_EQ(fake.Calls("uptime").at(0).args, (std::vector<std::string>{"-p"}));

  // No devices at all: null for the PCI list, [] for the memory list.
  auto no_pci = Shadow("lspci", FakeReply::Out(""));
  auto no_dimm = Shadow("dmidecode", FakeReply::Out("# dmidecode 3.4\n\n"));
  detail = PostToHandler(hc::OverviewGetSystemHardwareDetail);
  EXPECT_NE(detail.find(R"("pci_device":null,"memory":[]})"), std::string::npos) << detail;

  // A missing DMI file fails the short hardware report.
  fs::remove(host.Path("/sys/class/dmi/id/product_serial"));
  EXPECT_EQ(PostToHandler(hc::OverviewGetSystemHardware),
            Fail("获取失败:open /sys/class/dmi/id/product_serial: No such file or directory"));
  // A refused dmidecode fails the detail report with only its exit status.
  auto no_mem = Shadow("dmidecode", FakeReply::Err("/dev/mem: Permission denied\n", 1));
  EXPECT_EQ(PostToHandler(hc::OverviewGetSystemHardwareDetail), Fail("获取失败:exit status 1"));
}

TEST(OverviewHandlers, ConfigurationCarriesTheHostOffset) {
  HostTree host;
  FakePrograms fake;
  fake.Reply("date", FakeReply::Out("2026-12-15 14:05:09\n"));
  fake.Reply("timedatectl", FakeReply::Out("Europe/Berlin\n"));
  fake.Reply("ssh-keygen", FakeReply::Out("3072 SHA256:abcdefg root@testhost (RSA)\n"));
  fake.PutFirstOnPath();

  // The process reads its zone from TZ (a rule, so no zone files are
  // needed): +01:00 in winter, +02:00 in summer.
  auto old_tz = kvz::utils::GetEnv("TZ");
  // The rule switches at 01:00 UTC on the last Sundays of March and October, so the two dates
  // below get different offsets from the same TZ.
  kvz::utils::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  ::tzset();
  std::string reply = PostToHandler(hc::OverviewGetConfiguration);
  std::string summer;
  {
    auto july = Shadow("date", FakeReply::Out("2026-07-01 12:00:00\n"));
    // The inner scope drops the July shadow, and later requests see the December date again.
    summer = PostToHandler(hc::OverviewGetConfiguration);
  }
  // TZ is restored before any check, so a failing check cannot leave it changed for later tests.
  if (old_tz) kvz::utils::SetEnv("TZ", *old_tz);
  else kvz::utils::UnsetEnv("TZ");
  ::tzset();

  // The offset is the one in force at the reported instant.
  EXPECT_EQ(reply, R"({"code":0,"data":{"hostname":")" + Hostname() +
                       R"j(","system_time":"2026-12-15T14:05:09+01:00","time_zone":"Europe/Berlin","current_tuned_profile":"","ssh_pub":"3072 SHA256:abcdefg root@testhost (RSA)"},"msg":"success"})j");
  EXPECT_NE(summer.find(R"("system_time":"2026-07-01T12:00:00+02:00")"), std::string::npos) << summer;
  EXPECT_EQ(fake.Calls("date").at(0).args, (std::vector<std::string>{"+%Y-%m-%d %H:%M:%S"}));
  EXPECT_EQ(fake.Calls("timedatectl").at(0).args, (std::vector<std::string>{"show", "-p", "Timezone", "--value"}));
  // The key path is taken below the host root.
  EXPECT_EQ(fake.Calls("ssh-keygen").at(0).args,
            (std::vector<std::string>{"-lf", host.Path("/etc/ssh/ssh_host_rsa_key.pub")}));

  // No RSA host key: the field stays empty and the report still answers.
  fake.ClearCalls("ssh-keygen");
  fs::remove(host.Path("/etc/ssh/ssh_host_rsa_key.pub"));
  reply = PostToHandler(hc::OverviewGetConfiguration);
  EXPECT_NE(reply.find(R"("current_tuned_profile":"","ssh_pub":""},"msg":"success"})"), std::string::npos) << reply;
  // A missing key file is noticed before ssh-keygen would be run.
  EXPECT_TRUE(fake.Calls("ssh-keygen").empty());

  auto bad_date = Shadow("date", FakeReply::Out("yesterday\n"));
  reply = PostToHandler(hc::OverviewGetConfiguration);
  // Only the prefix is compared, because the parse error text follows it.
  EXPECT_EQ(reply.substr(0, reply.find("parsing")), R"({"code":7,"data":{},"msg":"获取失败:)");
}

TEST(OverviewHandlers, SetTime) {
  FakePrograms fake;
  fake.PutFirstOnPath();
  const std::string log = fake.Dir() + "/time.log";
  LoggingScript(fake, "timedatectl", log);
  LoggingScript(fake, "date", log);

  // An empty object or null sets nothing and runs no program.
  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, "{}"), kOk);
  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, "null"), kOk);
  EXPECT_EQ(ReadText(log), "");

  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, R"({"time_zone":"-Asia/Shanghai"})"), kOk);
  // The zone goes after "--", so a leading dash is not read as an option. timedatectl runs with TZ
  // empty in the log.
  EXPECT_EQ(ReadText(log), "timedatectl TZ= [set-timezone] [--] [-Asia/Shanghai]\n");

  // Zone first, then the clock; the clock text is UTC and date reads it in UTC.
  fs::remove(log);
  // 1700000000 is 2023-11-14 22:13:20 UTC. date gets that text with TZ=UTC, so the clock is set to
  // the same instant whatever the zone is.
  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, R"({"time_zone":"Europe/Berlin","now":1700000000})"), kOk);
  EXPECT_EQ(ReadText(log),
            "timedatectl TZ= [set-timezone] [--] [Europe/Berlin]\n"
            "date TZ=UTC [-s] [2023-11-14 22:13:20]\n");

  // A refused zone leaves the clock alone.
  fs::remove(log);
  // Rewriting the script makes timedatectl exit with 1.
  LoggingScript(fake, "timedatectl", log, 1);
  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, R"({"time_zone":"Mars/Olympus","now":1700000000})"),
            Fail("操作失败:exit status 1"));
  EXPECT_EQ(ReadText(log), "timedatectl TZ= [set-timezone] [--] [Mars/Olympus]\n");

  // An empty body is a decoding error, sent with no prefix.
  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, ""), Fail("EOF"));
  std::string bad = PostToHandler(hc::OverviewSetTime, R"({"now":"soon"})");
  EXPECT_EQ(bad.substr(0, 20), Fail("").substr(0, 20));
  // A string where a number belongs fails in binding, before any program runs.
  EXPECT_EQ(bad.find("操作失败"), std::string::npos) << bad;  // a binding error has no prefix

  FakePrograms none;
  none.UseOnlyOnPath();
  // A missing date program is reported only when a time is given.
  EXPECT_EQ(PostToHandler(hc::OverviewSetTime, R"({"now":1})"),
            Fail("操作失败:error: date not found. Please install date"));
}

TEST(OverviewHandlers, SetTuned) {
  FakePrograms fake;
  fake.Install("tuned-adm");
  fake.ReplyWhen("tuned-adm", {"nosuch"}, FakeReply::Err("Requested profile 'nosuch' doesn't exist.\n", 1));
  fake.PutFirstOnPath();
  // The profile goes after "--", and an empty object still runs tuned-adm with an empty profile.
  EXPECT_EQ(PostToHandler(hc::OverViewSetTuned, R"({"profile":"-balanced"})"), kOk);
  EXPECT_EQ(PostToHandler(hc::OverViewSetTuned, "{}"), kOk);
  EXPECT_EQ(PostToHandler(hc::OverViewSetTuned, R"({"profile":"nosuch"})"), Fail("操作失败:exit status 1"));
  auto calls = fake.Calls("tuned-adm");
  // The refused profile is still counted as a call.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"profile", "--", "-balanced"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"profile", "--", ""}));
}

TEST(OverviewHandlers, SetHostnameWithAFakeProgram) {
  HostTree host;
  FakePrograms fake;
  fake.Install("hostname");
  fake.PutFirstOnPath();
  auto old_env = kvz::utils::GetEnv("HOSTNAME");
  WriteText(host.Path("/etc/hostname"), "old\n", 0644);

  // Covers an empty name, a leading dash, an option-like name, a label starting with a dash, a
  // space, a newline, an empty label, an underscore and 65 characters.
  for (std::string bad : std::vector<std::string>{R"("")", R"("-web")", R"("--version")", R"("web.-x")", R"("a b")", R"("x\nroot")", R"("a..b")", R"("a_b")",
                                                  "\"" + std::string(65, 'a') + "\""}) {
    std::string reply = PostToHandler(hc::OverViewSetHostname, R"({"hostname":)" + bad + "}");
    EXPECT_EQ(reply.substr(0, reply.find("invalid hostname")), R"({"code":7,"data":{},"msg":"操作失败:)") << bad;
  }
  // Validation comes first, so no bad name reaches the program or the file.
  EXPECT_TRUE(fake.Calls("hostname").empty());
  EXPECT_EQ(ReadText(host.Path("/etc/hostname")), "old\n");

  EXPECT_EQ(PostToHandler(hc::OverViewSetHostname, R"({"hostname":"web-01.example"})"), kOk);
  // The file is written without a trailing newline.
  EXPECT_EQ(ReadText(host.Path("/etc/hostname")), "web-01.example");
  EXPECT_EQ(fake.Calls("hostname").at(0).args, (std::vector<std::string>{"--", "web-01.example"}));
  EXPECT_EQ(kvz::utils::GetEnv("HOSTNAME"), "web-01.example");

  // The program refuses: the file and the environment already hold the name.
  auto refused = Shadow("hostname", FakeReply::Err("hostname: you must be root to change the host name\n", 1));
  // The file and HOSTNAME are written before the program runs, so a refusal leaves them holding
  // the new name.
  EXPECT_EQ(PostToHandler(hc::OverViewSetHostname, R"({"hostname":"db"})"), Fail("操作失败:exit status 1"));
  EXPECT_EQ(ReadText(host.Path("/etc/hostname")), "db");

  // Without the program nothing changes: neither the file nor HOSTNAME.
  FakePrograms none;
  none.UseOnlyOnPath();
  // The program is looked up before anything is written, so its absence changes nothing.
  EXPECT_EQ(PostToHandler(hc::OverViewSetHostname, R"({"hostname":"mail"})"),
            Fail("操作失败:error: hostname not found. Please install hostname"));
  EXPECT_EQ(ReadText(host.Path("/etc/hostname")), "db");
  EXPECT_EQ(kvz::utils::GetEnv("HOSTNAME"), "db");

  // HOSTNAME is restored, since the handler set it in this process.
  if (old_env) kvz::utils::SetEnv("HOSTNAME", *old_env);
  else kvz::utils::UnsetEnv("HOSTNAME");
}

TEST(OverviewHandlers, PowerRoutesNeedTheirProgram) {
  FakePrograms none;
  none.UseOnlyOnPath();
  // Both power routes fail at once when their program is missing, before answering.
  EXPECT_EQ(PostToHandler(hc::OverViewRestartSystem), Fail("操作失败:error: reboot not found. Please install reboot"));
  EXPECT_EQ(PostToHandler(hc::OverViewShutdownSystem),
            Fail("操作失败:error: shutdown not found. Please install shutdown"));
}

TEST(OverviewHandlers, PowerRoutesAnswerFirstAndRunLater) {
  // The log is captured so the failure logged after the answer can be seen.
  auto log = kvz::router::testing::CaptureLog();
  FakePrograms fake;
  fake.Reply("reboot", FakeReply::Err("Failed to talk to init daemon.\n", 1));
  fake.Install("shutdown");
  // Only the fakes are on the path, so no real reboot or shutdown can be found.
  fake.UseOnlyOnPath();  // nothing but the fakes can be found

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PostToHandler(hc::OverViewRestartSystem, "ignored"), kOk);
  EXPECT_EQ(PostToHandler(hc::OverViewShutdownSystem), kOk);
  // Both answers come back within a second, before either program runs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(fake.Calls("reboot").empty());
  EXPECT_TRUE(fake.Calls("shutdown").empty());

  auto deadline = start + std::chrono::seconds(15);
  // Polls every 50 ms until both programs have run and the reboot failure is logged, giving up
  // after 15 seconds.
  while ((fake.Calls("reboot").empty() || fake.Calls("shutdown").empty() || log->Count("fail to restart system") == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The programs run at least three seconds after the requests.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_EQ(fake.Calls("reboot").size(), 1u);
  EXPECT_TRUE(fake.Calls("reboot")[0].args.empty());
  ASSERT_EQ(fake.Calls("shutdown").size(), 1u);
  // reboot gets no arguments, and shutdown gets -h now.
  EXPECT_EQ(fake.Calls("shutdown")[0].args, (std::vector<std::string>{"-h", "now"}));

  // The failed reboot is logged; this process is still here to see it.
  ASSERT_EQ(log->Count("fail to restart system"), 1);
  for (auto& l : log->lines)
    if (l.message == "fail to restart system") {
      EXPECT_EQ(l.level, kvz::global::Level::Error);
      // The failure carries its error as the first field.
      ASSERT_FALSE(l.fields.empty());
      EXPECT_EQ(l.fields[0].key, "error");
    }
  // The shutdown fake exits with success, so nothing is logged for it.
  EXPECT_EQ(log->Count("fail to shutdown system"), 0);
}

TEST(OverviewModule, RegistersItsRoutesInOrderWithTheirTexts) {
  using namespace kvz::router::testing;
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  // Route records go to a fake store while the module registers. The earlier store is put back at
  // the end.
  auto prev = kvz::router::SetApiRecordStore(store);
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::overview::instance()).ok());
  EXPECT_EQ(kvz::overview::instance()->ModuleName(), "Overview-SITE");
  EXPECT_TRUE(kvz::overview::instance()->IsMigrated());
  // Records are compared in registration order, with each route's group and description text.
  ExpectRecorded(*store, {
                             {"/overview/info", "概览-基本信息", "获取主机名等基本信息"},
                             {"/overview/usage", "概览-使用情况", "获取使用情况"},
                             {"/overview/hardware", "概览-硬件", "获取硬件部分信息"},
                             {"/overview/hardware/detail", "概览-硬件", "获取硬件详情信息"},
                             {"/overview/configuration", "概览-配置信息", "获取配置信息"},
                             {"/overview/time/set", "概览-设置时间", "设置时间"},
                             {"/overview/tuned/set", "概览-设置tuned", "设置tuned配置"},
                             {"/overview/hostname/set", "概览-设置hostname", "设置hostname"},
                             {"/overview/usage/cpu", "概览-cpu使用情况", "cpu使用情况"},
                             {"/overview/usage/memory", "概览-内存使用情况", "内存使用情况"},
                             {"/overview/usage/disk", "概览-硬盘使用情况", "硬盘使用情况"},
                             {"/overview/usage/network", "概览-网络使用情况", "网络使用情况"},
                             {"/overview/restart", "概览-重启", "重启"},
                             {"/overview/shutdown", "概览-关机", "关机"},
                         });
  EXPECT_EQ(store->rules.size(), 14u);

  FakePrograms fake;
  fake.Reply("free", FakeReply::File(Fixture("overview/free.txt")));
  fake.Install("tuned-adm");
  fake.PutFirstOnPath();
  // The memory route is served through the router, and the reply begins with the HTTP status.
  std::string reply = routes.Serve("POST", "/overview/usage/memory");
  EXPECT_EQ(reply.substr(0, 4), "200 ");
  EXPECT_NE(reply.find(R"("total_capacity":24681472,"usage":1197056},"msg":"success"})"), std::string::npos) << reply;
  EXPECT_EQ(routes.Serve("POST", "/overview/tuned/set", R"({"profile":"powersave"})"), "200 " + kOk);
  EXPECT_EQ(fake.Calls("tuned-adm").at(0).args, (std::vector<std::string>{"profile", "--", "powersave"}));
  // Routes are registered for POST only, so a GET finds nothing.
  EXPECT_EQ(routes.Serve("GET", "/overview/info").substr(0, 3), "404");
  kvz::router::SetApiRecordStore(prev);
}
