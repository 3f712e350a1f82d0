/*
 * Tests the journal service below the HTTP layer: how bound request records become journalctl
 * arguments, how journalctl's JSON and field output are parsed, and how the service runs a fake or
 * real journalctl and reports its failures. Bind goes through the module binder, so each case
 * starts from the same record a route would see, and With prepends the fixed head that every list
 * call begins with.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "modules/frame/bind.h"
#include "modules/journal/model/journal.h"
#include "modules/journal/service/journal.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"
#include "utils/record/json.h"

namespace jm = kvz::journal::model;
namespace js = kvz::journal::service;
using Args = std::vector<std::string>;

namespace {
// Binds a body as a route would and fails the current test, not the process, on a bind error,
// returning whatever record it then holds.
jm::JournalListReq Bind(const std::string& body) {
  jm::JournalListReq r;
  auto st = kvz::modules::BindBody(body, r);
  EXPECT_TRUE(st.ok()) << body << ": " << st.error().text();
  return r;
}
// The fixed head of every list call: no pager, one JSON object per line, newest first.
const Args kHead = {"--no-pager", "-o", "json", "--reverse"};
Args With(Args tail) {
  Args a = kHead;
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}
}  // namespace

// The priority always comes first and defaults to 0. A page size from 1 to 1000 becomes --lines;
// anything else gives 1000, so 1001 and -5 both give --lines=1000. A time_type of 1, 2 or 3 adds a
// --since value and forces --lines=200, ignoring the page size and cursor; a cursor otherwise adds
// --show-cursor and --after-cursor= after --lines.
TEST(JournalArgs, ListPerRequestField) {
  struct Case {
    std::string body;
    Args args;
  } cases[] = {
      // Neither a time window nor a page size: bounded.
      {"null", With({"--priority=0", "--lines=1000"})},
      {"{}", With({"--priority=0", "--lines=1000"})},
      {R"({"priority_level":3})", With({"--priority=3", "--lines=1000"})},
      {R"({"page_size":10})", With({"--priority=0", "--lines=10"})},
      {R"({"page_size":-5})", With({"--priority=0", "--lines=1000"})},
      // A page larger than one list reads is cut to it.
      {R"({"page_size":1000})", With({"--priority=0", "--lines=1000"})},
      {R"({"page_size":1001})", With({"--priority=0", "--lines=1000"})},
      {R"({"page_size":1000000000})", With({"--priority=0", "--lines=1000"})},
      {R"({"page_size":9223372036854775807})", With({"--priority=0", "--lines=1000"})},
      // A time window drops the cursor and fixes the line count.
      {R"({"time_type":1,"cursor":"s=abc","page_size":10})", With({"--priority=0", "--since=7 days ago", "--lines=200"})},
      {R"({"time_type":2})", With({"--priority=0", "--since=24 hours ago", "--lines=200"})},
      {R"({"time_type":3})", With({"--priority=0", "--since=", "--lines=200"})},
      {R"({"service_name":"sshd","page_size":5})", With({"--priority=0", "-t", "sshd", "--lines=5"})},
      {R"({"cursor":"s=1;i=2","page_size":5})", With({"--priority=0", "--lines=5", "--show-cursor", "--after-cursor=s=1;i=2"})},
      // Values that look like options stay option values.
      {R"({"service_name":"-x","cursor":"--help","page_size":2})",
       With({"--priority=0", "-t", "-x", "--lines=2", "--show-cursor", "--after-cursor=--help"})},
      {R"({"time_type":0,"priority_level":7,"service_name":"CRON","cursor":"c","page_size":50})",
       With({"--priority=7", "-t", "CRON", "--lines=50", "--show-cursor", "--after-cursor=c"})},
  };
  // Comparing whole vectors also checks the order of the arguments; streaming the body names the
  // failing case.
  for (const auto& c : cases) EXPECT_EQ(js::BuildListArgs(Bind(c.body)), c.args) << c.body;
}

TEST(JournalArgs, ByServiceAndIdentifiers) {
  // Even an empty service list gets the fixed 20-entry head; each name adds its own -u pair, so
  // "-x" stays the value of the -u before it.
  EXPECT_EQ(js::BuildListByServiceArgs({}), (Args{"--no-pager", "-o", "json", "-n", "20", "--reverse"}));
  EXPECT_EQ(js::BuildListByServiceArgs({"ssh.service", "-x"}),
            (Args{"--no-pager", "-o", "json", "-n", "20", "--reverse", "-u", "ssh.service", "-u", "-x"}));
  // The identifier call asks only for the SYSLOG_IDENTIFIER field, not for JSON.
  EXPECT_EQ(js::BuildIdentifierArgs(), (Args{"--no-pager", "--field=SYSLOG_IDENTIFIER"}));
}

TEST(JournalBind, RequestRecords) {
  jm::JournalListByServiceReq r;
  // null, {} and an explicit null all leave ServiceNames unset, which the required flag refuses
  // with the validator's message.
  for (std::string body : {"null", "{}", R"({"service_name":null})"}) {
    auto st = kvz::modules::BindBody(body, r);
    ASSERT_FALSE(st.ok()) << body;
    EXPECT_EQ(st.error().text(),
              "Key: 'JournalListByServiceReq.ServiceNames' Error:Field validation for 'ServiceNames' failed on the "
              "'required' tag");
  }
  // An empty array counts as present: required checks presence, not length.
  ASSERT_TRUE(kvz::modules::BindBody(R"({"service_name":[]})", r).ok());
  EXPECT_TRUE(r.ServiceNames.has_value());
  jm::JournalListReq l;
  // An empty body is not read as null: it fails with EOF.
  EXPECT_EQ(kvz::modules::BindBody("", l).error().text(), "EOF");
  // The 8-bit fields hold -128 to 127, so 128 and -129 are refused; a fractional or quoted page
  // size is refused rather than converted.
  for (std::string bad : {R"({"time_type":128})", R"({"priority_level":-129})", R"({"page_size":1.5})",
                          R"({"page_size":"5"})"})
    EXPECT_FALSE(kvz::modules::BindBody(bad, l).ok()) << bad;
}

TEST(JournalParse, CapturedListWithNullAndArrayFields) {
  auto entries = js::ParseJournalOutput(kvz::tests::ReadFixture("journalctl/list.json"));
  // Seven entries: the binary MESSAGE and the repeated SYSLOG_IDENTIFIER are
  // skipped; a repeated unread field and a null MESSAGE are not.
  ASSERT_EQ(entries.size(), 5u);
  std::vector<std::string> ids;
  for (auto& e : entries) ids.push_back(e.SyslogIdentifier);
  EXPECT_EQ(ids, (Args{"kernel", "app", "CRON", "sshd", "systemd"}));  // newest first
  EXPECT_EQ(entries[1].Message, "");                                     // null over the size limit
  EXPECT_EQ(entries[1].Priority, "2");
  // The last entry checks nearly every mapped field; the invocation id is checked on entries[3].
  const auto& s = entries[4];
  EXPECT_EQ(s.Cursor.rfind("s=", 0), 0u);
  EXPECT_EQ(s.RealtimeTimestamp, "1765780000000000");
  EXPECT_EQ(s.MonotonicTimestamp, "5000000");
  EXPECT_EQ(s.BootID, "0d3f5c1e9a2b4c6d8e0f1a2b3c4d5e6f");
  EXPECT_EQ(s.Priority, "6");
  EXPECT_EQ(s.SyslogFacility, "3");
  EXPECT_EQ(s.Message, "Started ssh.service - OpenBSD Secure Shell server.");
  EXPECT_EQ(s.MessageID, "39f53479d3a045ac8e11786248231fbf");
  EXPECT_EQ(s.Transport, "journal");
  EXPECT_EQ(s.PID, "1");
  EXPECT_EQ(s.UID, "0");
  EXPECT_EQ(s.GID, "0");
  EXPECT_EQ(s.Comm, "systemd");
  EXPECT_EQ(s.Exe, "/usr/lib/systemd/systemd");
  EXPECT_EQ(s.Cmdline, "/sbin/init");
  EXPECT_EQ(s.CapEffective, "1ffffffffff");
  EXPECT_EQ(s.SystemdCgroup, "/init.scope");
  EXPECT_EQ(s.SystemdUnit, "init.scope");
  EXPECT_EQ(s.SystemdSlice, "-.slice");
  EXPECT_EQ(s.SourceRealtimeTS, "1765779999999995");
  EXPECT_EQ(s.MachineID, "4a1b2c3d4e5f60718293a4b5c6d7e8f9");
  EXPECT_EQ(s.Hostname, "kvz-fixture");
  EXPECT_EQ(entries[3].SystemdInvocationID, "b6f4bf1a2c3d4e5f8091a2b3c4d5e6f7");

  // The closing cursor line of --show-cursor and blank lines are skipped.
  auto after = js::ParseJournalOutput(kvz::tests::ReadFixture("journalctl/list-after-cursor.json") + "\n\n  \n");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].SyslogIdentifier, "systemd");
  // A journal with no entries parses to an empty list.
  EXPECT_TRUE(js::ParseJournalOutput(kvz::tests::ReadFixture("journalctl/list-empty.json")).empty());
  // Invalid JSON, an array, a bare string and an object whose MESSAGE is a number are each
  // dropped, leaving nothing.
  EXPECT_TRUE(js::ParseJournalOutput("not json\n[1]\n\"x\"\n{\"MESSAGE\":1}\n").empty());
}

TEST(JournalParse, SingleEntriesAndIdentifiers) {
  // The single-entry parse keeps the identifier, priority, message and realtime timestamp of each
  // by-service entry.
  auto single = js::ParseJournalOutputSingle(kvz::tests::ReadFixture("journalctl/by-service.json"));
  std::vector<std::string> got;
  for (auto& e : single) got.push_back(e.SyslogIdentifier + "|" + e.Priority);
  EXPECT_EQ(got, (Args{"CRON|5", "sshd|6", "systemd|6"}));
  EXPECT_EQ(single[1].Message, "Server listening on 0.0.0.0 port 22.");
  EXPECT_EQ(single[1].RealtimeTimestamp, "1765780001000000");

  EXPECT_EQ(js::ParseIdentifiers(kvz::tests::ReadFixture("journalctl/field-syslog-identifier.txt")),
            (Args{"CRON", "app", "kernel", "kernel2", "sshd", "systemd"}));
  // Each line keeps its first word, blank lines are dropped, duplicates merge and the result is
  // sorted: "b x", "  a\t y" and " b" give a and b. The sort is by byte value, which is why CRON
  // precedes app above.
  EXPECT_EQ(js::ParseIdentifiers("b x\n\n  a\t y\n b\n"), (Args{"a", "b"}));
  EXPECT_TRUE(js::ParseIdentifiers("\n \n").empty());
}

TEST(JournalService, RunsJournalctlAndReplies) {
  kvz::tests::FakePrograms fake;
  // Each rule matches on one argument: --priority=7 prints the list fixture, --priority=9 fails
  // with exit status 1, and the field query prints the identifier fixture.
  fake.ReplyWhen("journalctl", {"--priority=7"}, kvz::tests::FakeReply::File(kvz::tests::Fixture("journalctl/list.json")));
  fake.ReplyWhen("journalctl", {"--priority=9"}, kvz::tests::FakeReply::Err("Unknown log level 9\n", 1));
  fake.ReplyWhen("journalctl", {"--field=SYSLOG_IDENTIFIER"},
                 kvz::tests::FakeReply::File(kvz::tests::Fixture("journalctl/field-syslog-identifier.txt")));
  fake.PutFirstOnPath();
  const auto& svc = js::JournalServiceApp();

  // The service name "-x" reaches journalctl as the value of -t, and with no page size the call
  // reads 1000 lines.
  auto list = svc.JournalGetList(Bind(R"({"priority_level":7,"service_name":"-x"})"));
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_TRUE(list->List.has_value());
  EXPECT_EQ(list->List->size(), 5u);
  EXPECT_EQ(fake.Calls("journalctl").back().args, With({"--priority=7", "-t", "-x", "--lines=1000"}));

  auto empty = svc.JournalGetList(Bind("{}"));
  ASSERT_TRUE(empty.ok());
  // No entries leave List unset, which marshals as null rather than as an empty array.
  EXPECT_EQ(kvz::record::Marshal(*empty), R"({"list":null})");

  auto bad = svc.JournalGetList(Bind(R"({"priority_level":9})"));
  ASSERT_FALSE(bad.ok());
  // A failed run reports the runner's exit text, not what journalctl wrote to stderr.
  EXPECT_EQ(bad.error().text(), "exit status 1");

  auto ids = svc.JournalGetService();
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(kvz::record::Marshal(*ids), R"({"list":["CRON","app","kernel","kernel2","sshd","systemd"]})");

  jm::JournalListByServiceReq by;
  ASSERT_TRUE(kvz::modules::BindBody(R"({"service_name":["ssh.service","cron.service"]})", by).ok());
  auto units = svc.JournalGetListByService(by);
  ASSERT_TRUE(units.ok());
  // Each unit becomes its own -u pair in request order; this output yields no entries, so the list
  // marshals as null.
  EXPECT_EQ(kvz::record::Marshal(*units), R"({"list":null})");
  EXPECT_EQ(fake.Calls("journalctl").back().args,
            (Args{"--no-pager", "-o", "json", "-n", "20", "--reverse", "-u", "ssh.service", "-u", "cron.service"}));
}

// A journal printing past the runner's bound: the lists answer the whole
// entries read up to it, newest first; the identifier list, which a cut
// would silently shorten, fails with the runner's text.
TEST(JournalService, OutputPastTheBound) {
  kvz::tests::FakePrograms fake;
  // Lines of exactly 1000 bytes, 20 MB in all.
  const size_t kLine = 1000, kLines = 20000;
  std::string big;
  big.reserve(kLine * kLines);
  for (size_t i = 0; i < kLines; ++i) {
    std::string head = R"({"__CURSOR":"s=)" + std::to_string(i) + R"(","PRIORITY":"6","MESSAGE":")";
    // The 'm' padding makes head, padding and the three closing bytes "\"}\n" exactly 1000 bytes,
    // as the next assertion checks.
    std::string line = head + std::string(kLine - head.size() - 3, 'm') + "\"}\n";
    ASSERT_EQ(line.size(), kLine);
    big += line;
  }
  const std::string path = fake.Dir() + "/big.json";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(big.data(), 1, big.size(), f), big.size());
    std::fclose(f);
  }
  fake.Reply("journalctl", kvz::tests::FakeReply::File(path));
  fake.PutFirstOnPath();
  const auto& svc = js::JournalServiceApp();
  // Integer division drops the line cut at the bound: a 5500-byte bound, for instance, would keep
  // 5 whole lines.
  const size_t whole = kvz::utils::kDefaultOutputLimit / kLine;

  // A page size of a billion is capped to --lines=1000, yet the fake prints every line regardless,
  // so the output bound, not the line count, sets how many entries come back.
  auto list = svc.JournalGetList(Bind(R"({"page_size":1000000000})"));
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_TRUE(list->List.has_value());
  ASSERT_EQ(list->List->size(), whole);
  // The first line printed is the first entry, so the parser keeps output order.
  EXPECT_EQ(list->List->front().Cursor, "s=0");
  EXPECT_EQ(list->List->back().Cursor, "s=" + std::to_string(whole - 1));
  // The last entry is whole: its message has every byte its line carried.
  const std::string last_head = R"({"__CURSOR":"s=)" + std::to_string(whole - 1) + R"(","PRIORITY":"6","MESSAGE":")";
  EXPECT_EQ(list->List->back().Message.size(), kLine - last_head.size() - 3);
  EXPECT_EQ(fake.Calls("journalctl").back().args, With({"--priority=0", "--lines=1000"}));

  jm::JournalListByServiceReq by;
  ASSERT_TRUE(kvz::modules::BindBody(R"({"service_name":[]})", by).ok());
  auto units = svc.JournalGetListByService(by);
  ASSERT_TRUE(units.ok()) << units.error().text();
  // The by-service list is cut at the same whole-line count.
  EXPECT_EQ(units->List->size(), whole);

  auto ids = svc.JournalGetService();
  ASSERT_FALSE(ids.ok());
  // The identifier call reports kExecOutputLimit instead of returning a shortened list.
  EXPECT_TRUE(ids.error().is(kvz::utils::kExecOutputLimit));
  EXPECT_EQ(ids.error().text(), "exec \"journalctl\": output exceeds the limit of 4194304 bytes");
}

TEST(JournalService, MissingJournalctl) {
  kvz::tests::FakePrograms fake;
  fake.UseOnlyOnPath();
  // A default record needs no binding; the error names the missing program, which NotFoundProgram
  // reads back.
  auto r = js::JournalServiceApp().JournalGetList(jm::JournalListReq{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(kvz::utils::NotFoundProgram(r.error()), "journalctl");
  auto s = js::JournalServiceApp().JournalGetService();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(kvz::utils::NotFoundProgram(s.error()), "journalctl");
}

// A harmless read of this machine's own journal: an identifier that starts
// with "-" is taken as the value of -t, not as an option.
TEST(JournalService, RealJournalctlTakesDashValuesAsValues) {
  // Runs only where journalctl is installed; the requests are reads limited to one line.
  if (!kvz::utils::LookPath("journalctl")) GTEST_SKIP() << "journalctl is not installed here";
  jm::JournalListReq req;
  req.ServiceName = "-x";
  req.PageSize = 1;
  auto r = js::JournalServiceApp().JournalGetList(req);
  EXPECT_TRUE(r.ok()) << r.error().text();
  req.ServiceName = "--help";
  auto h = js::JournalServiceApp().JournalGetList(req);
  ASSERT_TRUE(h.ok()) << h.error().text();
  // The call succeeds and yields no entries, which leaves List unset.
  EXPECT_FALSE(h->List.has_value());
}
