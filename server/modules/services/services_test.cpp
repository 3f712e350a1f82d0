/*
 * Unit tests for the services module's systemctl argument builders, output parsers and operations,
 * run against a fake systemctl or canned fixture text. The parser tests pin edge cases: short
 * lines are dropped, only the first "=" splits a line, the last repeated key wins, a state is read
 * only from a single line, and timer rows are recognised across zone spellings. The operation
 * tests count systemctl calls to check how ShowUnits batches units, which units it maps to output
 * blocks, and which fall back to calls of their own. Reads report the exit status, while actions
 * report the trimmed standard error and stop at the first failing step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/services/service/services.h"
#include "tests/fakeprog/fake_programs.h"

namespace sv = kvz::services::service;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
using kvz::tests::ReadFixture;
using Args = std::vector<std::string>;

// The fixture yields five unit lines; the appended one-field "lonely" line and the blank line add
// nothing. Entries 2 and 3 show that the second column is kept as it stands, "alias" included.
TEST(ServicesParse, UnitFilesSkipShortLinesAndTakeTheStateColumn) {
  auto units = sv::ParseUnitFiles(ReadFixture("services/list-unit-files-service-head.txt") + "lonely\n\n");
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(units[2], (std::pair<std::string, std::string>{"autovt@.service", "alias"}));
  EXPECT_EQ(units[3], (std::pair<std::string, std::string>{"console-getty.service", "disabled"}));
  EXPECT_TRUE(sv::ParseUnitFiles("").empty());
}

// Only the first "=" divides key from value, so "Run a=b check" keeps its inner "=", and a Names
// line, which is not one of the list's keys, is ignored.
TEST(ServicesParse, ShowValuesRemoveThePrefixOnce) {
  auto v = sv::ParseShowValues("Description=Run a=b check\nActiveState=failed\nNames=x\n");
  EXPECT_EQ(v.description, "Run a=b check");
  EXPECT_EQ(v.state, "failed");
  // The detail parser trims spaces around the key, so " Wants =x.service" fills Wants; it skips a
  // line with no "=" and keeps any "=" that is part of a path.
  auto d = sv::ParseDetailShow("FragmentPath=/etc/systemd/system/a=b.service\n Wants =x.service\nnoequals\nAfter=a\nAfter=b\n");
  EXPECT_EQ(d.Path, "/etc/systemd/system/a=b.service");
  EXPECT_EQ(d.Wants, "x.service");
  EXPECT_EQ(d.After, "b");  // a later line replaces an earlier one
}

// Key mapping checked against a real show output: ActiveEnterTimestamp fills ActiveSince,
// FragmentPath fills Path, ActiveState fills State, and a key printed with no value gives an empty
// string.
TEST(ServicesParse, DetailFromShowOutput) {
  auto d = sv::ParseDetailShow(ReadFixture("services/show-detail.txt"));
  EXPECT_EQ(d.Requires, "system.slice sysinit.target -.mount");
  EXPECT_EQ(d.WantedBy, "multi-user.target");
  EXPECT_EQ(d.Before, "multi-user.target shutdown.target");
  EXPECT_EQ(d.Wants, "");
  EXPECT_EQ(d.ActiveSince, "Tue 2026-12-15 08:12:03 UTC");
  EXPECT_EQ(d.Path, "/lib/systemd/system/ssh.service");
  EXPECT_EQ(d.State, "active");
}

// The state is taken only from a single line, whether it has two or three columns; two lines give
// "" even when both are well formed, since the state could belong to either unit.
TEST(ServicesParse, AutomaticStartupWithOrWithoutVendorPreset) {
  EXPECT_EQ(sv::ParseAutomaticStartup(ReadFixture("services/list-unit-files-one.txt")), "enabled");  // 3 columns
  EXPECT_EQ(sv::ParseAutomaticStartup("ssh.service enabled\n"), "enabled");
  EXPECT_EQ(sv::ParseAutomaticStartup(""), "");
  EXPECT_EQ(sv::ParseAutomaticStartup("a.service enabled enabled\nb.service disabled enabled\n"), "");
}

// The batch fixture splits into two blocks at its empty line. A match needs the full unit name in
// the Id or Names line, so "apt-daily" without its suffix matches nothing, and the first block
// belongs to another unit.
TEST(ServicesParse, ShowBlocksAreMatchedByIdOrNames) {
  auto blocks = sv::SplitShowBlocks(ReadFixture("services/show-batch-head.txt"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(sv::BlockIsUnit(blocks[1], "apt-daily.service"));
  EXPECT_FALSE(sv::BlockIsUnit(blocks[1], "apt-daily"));
  EXPECT_FALSE(sv::BlockIsUnit(blocks[0], "apt-daily.service"));
  auto alias = sv::SplitShowBlocks(ReadFixture("services/show-alias.txt"));
  ASSERT_EQ(alias.size(), 1u);
  EXPECT_TRUE(sv::BlockIsUnit(alias[0], "dbus-org.freedesktop.hostname1.service"));
}

// Each case checks the row count of one fixture and one row's three columns; timestamps keep their
// zone spelling as printed (a letter abbreviation, a mixed pair within one row, or "-03"), and
// "n/a" is kept as a value.
TEST(ServicesParse, ListTimersInSeveralZones) {
  struct Case {
    const char* fixture;
    size_t rows;
    size_t at;
    sv::TimerRow want;
  } cases[] = {
      {"services/list-timers-utc.txt", 10, 1, {"apt-daily.timer", "Tue 2026-12-15 14:26:13 UTC", "Tue 2026-12-15 06:12:01 UTC"}},
      {"services/list-timers-utc.txt", 10, 8, {"fstrim.timer", "Mon 2026-12-21 01:13:52 UTC", "Mon 2026-12-14 00:43:19 UTC"}},
      {"services/list-timers-utc.txt", 10, 9, {"pg_dump@15-main.timer", "n/a", "n/a"}},
      {"services/list-timers-cst.txt", 2, 0, {"sysstat-collect.timer", "Tue 2026-12-15 18:09:43 CST", "Tue 2026-12-15 17:09:43 CST"}},
      {"services/list-timers-cst.txt", 2, 1, {"man-db.timer", "Wed 2026-12-16 08:00:00 CST", "n/a"}},
      {"services/list-timers-berlin.txt", 2, 0, {"fstrim.timer", "Sun 2026-11-01 11:09:43 CET", "Sat 2026-10-24 23:09:43 CEST"}},
      {"services/list-timers-saopaulo.txt", 2, 1, {"man-db.timer", "Wed 2026-12-16 00:00:00 -03", "Tue 2026-12-15 00:00:01 -03"}},
  };
  for (const auto& c : cases) {
    auto rows = sv::ParseListTimers(ReadFixture(c.fixture));
    ASSERT_EQ(rows.size(), c.rows) << c.fixture;
    EXPECT_EQ(rows[c.at].unit, c.want.unit) << c.fixture;
    EXPECT_EQ(rows[c.at].next, c.want.next) << c.fixture;
    EXPECT_EQ(rows[c.at].last, c.want.last) << c.fixture;
  }
  // Numeric offsets with and without a colon are both accepted; "last" is the timestamp that
  // stands before the "ago" column, here the one ending in "+05:30".
  auto numeric = sv::ParseListTimers("Tue 2026-12-15 18:09:43 +0530 1h left Tue 2026-12-15 17:09:43 +05:30 5s ago a.timer a.service\n");
  ASSERT_EQ(numeric.size(), 1u);
  EXPECT_EQ(numeric[0].last, "Tue 2026-12-15 17:09:43 +05:30");
  // A line that does not fit the column pattern and an empty line give no rows, not an error.
  EXPECT_TRUE(sv::ParseListTimers("garbage line\n\n").empty());
}

// A name beginning with dashes, such as "--now" or "-x", is always placed after "--", so systemctl
// takes it as a unit name; each action makes exactly one call of the form verb, "--", name.
TEST(ServicesArgs, ActionsAndDetailProtectTheName) {
  struct Case {
    kvz::Status (*op)(const std::string&);
    const char* verb;
  } cases[] = {{sv::startService, "start"},     {sv::stopService, "stop"},       {sv::restartService, "restart"},
               {sv::enableService, "enable"},   {sv::disableService, "disable"}};
  FakePrograms fake;
  fake.Install("systemctl");
  fake.PutFirstOnPath();
  for (const auto& c : cases) {
    fake.ClearCalls("systemctl");
    ASSERT_TRUE(c.op("--now").ok()) << c.verb;
    auto calls = fake.Calls("systemctl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Args{c.verb, "--", "--now"}));
  }
  fake.ClearCalls("systemctl");
  // The detail makes two calls in order: show with twelve properties, then list-unit-files for the
  // automatic-startup column.
  ASSERT_TRUE(sv::getServiceInfo("-x").ok());
  auto calls = fake.Calls("systemctl");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Args{"show", "-p",
                                 "After,Wants,BindsTo,RequiredBy,Triggers,Before,WantedBy,Conflicts,Requires,"
                                 "ActiveEnterTimestamp,FragmentPath,ActiveState",
                                 "--", "-x"}));
  EXPECT_EQ(calls[1].args, (Args{"--no-legend", "list-unit-files", "--", "-x"}));
}

TEST(ServicesOps, ActionFailureIsTrimmedStandardError) {
  FakePrograms fake;
  // The exit code 5 does not appear in the error; only the standard error, with its trailing
  // newline trimmed, becomes the error text.
  fake.Reply("systemctl", FakeReply::Err("Failed to stop nosuch.service: Unit nosuch.service not loaded.\n", 5));
  fake.PutFirstOnPath();
  auto st = sv::stopService("nosuch.service");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Failed to stop nosuch.service: Unit nosuch.service not loaded.");
}

TEST(ServicesOps, CombinedActionsStopAtTheFirstFailure) {
  FakePrograms fake;
  // Stop and enable fail while disable and start would succeed, so any extra call would show that
  // a combined operation went past its first failing step.
  fake.ReplyWhen("systemctl", {"stop"}, FakeReply::Err("cannot stop\n", 1));
  fake.ReplyWhen("systemctl", {"enable"}, FakeReply::Err("cannot enable\n", 1));
  fake.PutFirstOnPath();
  auto st = sv::ServicesServiceApp().ServicesStopAndDisable({"a.service"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "cannot stop");
  st = sv::ServicesServiceApp().ServicesStartAndEnable({"a.service"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "cannot enable");
  auto calls = fake.Calls("systemctl");
  ASSERT_EQ(calls.size(), 2u);  // neither disable nor start ran
  EXPECT_EQ(calls[0].args[0], "stop");
  EXPECT_EQ(calls[1].args[0], "enable");

  // On success, start-and-enable runs enable first and start second, both with "--" before the
  // name.
  FakePrograms ok;
  ok.Install("systemctl");
  ok.PutFirstOnPath();
  ASSERT_TRUE(sv::ServicesServiceApp().ServicesStartAndEnable({"a.service"}).ok());
  calls = ok.Calls("systemctl");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Args{"enable", "--", "a.service"}));
  EXPECT_EQ(calls[1].args, (Args{"start", "--", "a.service"}));
}

TEST(ServicesOps, DetailWithoutUnitFileStateStillAnswers) {
  FakePrograms fake;
  fake.ReplyWhen("systemctl", {"show"}, FakeReply::File(Fixture("services/show-detail.txt")));
  // A list-unit-files call that fails with empty output only leaves AutomaticStartup empty; the
  // show values still make the detail succeed.
  fake.ReplyWhen("systemctl", {"list-unit-files"}, FakeReply::Out("", 1));
  fake.PutFirstOnPath();
  auto d = sv::getServiceInfo("ssh.service");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->State, "active");
  EXPECT_EQ(d->AutomaticStartup, "");

  FakePrograms failing;
  // A failing show does fail the detail, and as a read it reports "exit status 1" instead of the
  // standard error text.
  failing.Reply("systemctl", FakeReply::Err("Failed to connect to bus: Host is down\n", 1));
  failing.PutFirstOnPath();
  auto e = sv::getServiceInfo("ssh.service");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().text(), "exit status 1");
}

// The unit list of list-unit-files-service-head.txt holds two templates,
// at which a batched show stops.
TEST(ServicesOps, BatchedShowMapsBlocksAndFallsBackPerUnit) {
  // Trace: the list gives five units. The first batch over all five exits 1 but carries blocks for
  // the first two. autovt@ has no block, so it gets a call of its own. A second batch starts at
  // console-getty, maps it, and leaves container-getty@ to its own call: five calls in all. Blocks
  // are used even when the batch exits 1.
  FakePrograms fake;
  // The batch asks for Id and Names ahead of the list properties so that each block can be matched
  // to its unit.
  const std::string props = "--property=Id,Names,Description,ActiveState";
  fake.ReplyTo("systemctl", {"list-unit-files", "--type=service", "--no-legend"},
               FakeReply::File(Fixture("services/list-unit-files-service-head.txt")));
  fake.ReplyTo("systemctl",
               {"show", props, "--no-pager", "--no-legend", "--", "apt-daily-upgrade.service", "apt-daily.service",
                "autovt@.service", "console-getty.service", "container-getty@.service"},
               FakeReply::File(Fixture("services/show-batch-head.txt"), 1));
  fake.ReplyTo("systemctl",
               {"show", props, "--no-pager", "--no-legend", "--", "console-getty.service", "container-getty@.service"},
               FakeReply::File(Fixture("services/show-batch-tail.txt"), 1));
  // Any call of their own for the templates fails, which leaves their description and state empty
  // without failing the list.
  fake.ReplyWhen("systemctl", {"show", "--property=Description,ActiveState"}, FakeReply::Err("Unit name is not valid\n", 1));
  fake.PutFirstOnPath();

  auto list = sv::getServiceList();
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ((*list)[1].description, "Daily apt download activities");
  EXPECT_EQ((*list)[1].state, "inactive");
  EXPECT_EQ((*list)[1].automatic_startup, "static");
  EXPECT_EQ((*list)[2].description, "");  // the template: what its own call prints (nothing)
  EXPECT_EQ((*list)[3].description, "Console Getty");
  EXPECT_EQ((*list)[3].automatic_startup, "disabled");
  EXPECT_EQ((*list)[4].state, "");

  auto calls = fake.Calls("systemctl");
  ASSERT_EQ(calls.size(), 5u);  // list, batch, own call, batch, own call
  // A call of its own names the unit right after "show", with the list properties and no Id or
  // Names, and has no "--".
  EXPECT_EQ(calls[2].args, (Args{"show", "autovt@.service", "--property=Description,ActiveState", "--no-pager", "--no-legend"}));
  EXPECT_EQ(calls[4].args[1], "container-getty@.service");
}

// With every call failing, three units cost one batch plus one call each, four in all; failed
// calls of their own leave empty values, and ShowUnits still succeeds with one entry per unit.
TEST(ServicesOps, ShowThatNeverWorksCostsOneCallPerUnitAndOne) {
  FakePrograms fake;
  fake.Reply("systemctl", FakeReply::Err("Failed to connect to bus: Host is down\n", 1));
  fake.PutFirstOnPath();
  auto v = sv::ShowUnits({"a.service", "b.service", "c.service"}, sv::kListProperties);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->size(), 3u);
  EXPECT_EQ(fake.Calls("systemctl").size(), 4u);
}

// The batch exits 0 but prints the block of some other unit, so BlockIsUnit matches neither unit
// and its output is used for none: one batch plus one call each makes three. b's state stays empty
// because its own call printed only a Description.
TEST(ServicesOps, UntrustworthyBatchOutputIsNotUsed) {
  FakePrograms fake;
  // A batch that answers status 0 with a block of another unit.
  fake.ReplyWhen("systemctl", {"--property=Id,Names,Description,ActiveState"},
                 FakeReply::File(Fixture("services/show-batch-tail.txt")));
  fake.ReplyTo("systemctl", sv::ShowArgs("a.service", sv::kListProperties), FakeReply::Out("Description=A\nActiveState=active\n"));
  fake.ReplyTo("systemctl", sv::ShowArgs("b.service", sv::kListProperties), FakeReply::Out("Description=B\n"));
  fake.PutFirstOnPath();
  auto r = sv::ShowUnits({"a.service", "b.service"}, sv::kListProperties);
  ASSERT_TRUE(r.ok());
  const auto& v = *r;
  EXPECT_EQ(v[0].description, "A");
  EXPECT_EQ(v[0].state, "active");
  EXPECT_EQ(v[1].description, "B");
  EXPECT_EQ(fake.Calls("systemctl").size(), 3u);  // one batch, then one call each
}

TEST(ServicesOps, TimerListMergesShowAndListTimers) {
  FakePrograms fake;
  const std::string props = "--property=Id,Names,Description,ActiveState,NextElapse,LastTriggerUSec";
  const std::string own = "--property=Description,ActiveState,NextElapse,LastTriggerUSec";
  fake.ReplyTo("systemctl", {"list-unit-files", "--type=timer", "--no-legend"},
               FakeReply::File(Fixture("services/list-unit-files-timer.txt")));
  fake.ReplyTo("systemctl", {"list-timers", "--no-pager", "--no-legend"},
               FakeReply::File(Fixture("services/list-timers-berlin.txt")));
  // Any batch whose arguments include the timer properties and apt-daily-upgrade.timer gets the
  // head fixture with status 1.
  fake.ReplyWhen("systemctl", {props, "apt-daily-upgrade.timer"}, FakeReply::File(Fixture("services/show-timers-head.txt"), 1));
  fake.ReplyTo("systemctl", {"show", props, "--no-pager", "--no-legend", "--", "sysstat-summary.timer", "systemd-tmpfiles-clean.timer"},
               FakeReply::File(Fixture("services/show-timers-tail.txt")));
  fake.ReplyWhen("systemctl", {own, "sysstat-collect.timer"}, FakeReply::File(Fixture("services/show-timer-sysstat-collect.txt")));
  // Every call not matched above fails, so the remaining calls of their own leave their timers'
  // show values empty.
  fake.Reply("systemctl", FakeReply::Err("Unit name is not valid\n", 1));
  fake.PutFirstOnPath();

  auto list = sv::getTimerList();
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 12u);
  // Where a timer is listed by list-timers, its next and last columns replace show's values.
  const auto& fstrim = (*list)[4];
  EXPECT_EQ(fstrim.name, "fstrim.timer");
  EXPECT_EQ(fstrim.description, "Discard unused blocks once a week");
  EXPECT_EQ(fstrim.next_run, "Sun 2026-11-01 11:09:43 CET");        // list-timers wins
  EXPECT_EQ(fstrim.last_trigger, "Sat 2026-10-24 23:09:43 CEST");
  const auto& collect = (*list)[9];
  EXPECT_EQ(collect.name, "sysstat-collect.timer");
  EXPECT_EQ(collect.description, "Run system activity accounting tool every 10 minutes");
  EXPECT_EQ(collect.last_trigger, "Tue 2026-12-15 09:09:43 UTC");  // not in list-timers: show's value
  // This timer is absent from list-timers, and next_run comes out empty even though last_trigger
  // keeps show's value.
  EXPECT_EQ(collect.next_run, "");
  EXPECT_EQ((*list)[11].description, "Daily Cleanup of Temporary Directories");
  EXPECT_EQ((*list)[6].name, "pg_basebackup@.timer");
  EXPECT_EQ((*list)[6].automatic_startup, "disabled");
  EXPECT_EQ((*list)[6].state, "");
  // list, batch (stops at the 1st template), own, batch (fails at once), own x3, batch
  EXPECT_EQ(fake.Calls("systemctl").size(), 9u);
}

// list-unit-files succeeds, but a failing list-timers fails the whole timer list with the
// exit-status text, not with an empty merge.
TEST(ServicesOps, TimerListFailsWhenListTimersFails) {
  FakePrograms fake;
  fake.ReplyTo("systemctl", {"list-unit-files", "--type=timer", "--no-legend"}, FakeReply::Out("a.timer enabled enabled\n"));
  fake.ReplyTo("systemctl", {"list-timers", "--no-pager", "--no-legend"}, FakeReply::Err("Host is down\n", 1));
  fake.PutFirstOnPath();
  auto list = sv::getTimerList();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(), "exit status 1");
}
