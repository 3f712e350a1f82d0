/*
 * Tests the account service without touching the machine's accounts. Parsers are fed captured
 * program output from fixtures. The operations run against fake programs below a temporary
 * HostRoot, and the fakes record the argument vectors and standard input of each call, which are
 * compared with the expected ones. Further cases check that refused requests run no program, how
 * program failures become error texts, and which userdel call the rollback of a failed create
 * makes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "modules/account/host_root_testing.h"
#include "modules/account/service/account_service.h"
#include "modules/account/service/parse.h"
#include "tests/fakeprog/fake_programs.h"

namespace sv = kvz::account::service;
using kvz::account::testing::HostRoot;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
using kvz::tests::ReadFixture;
using Args = std::vector<std::string>;

// ---- parsers on captured output ----

TEST(AccountParse, ChageListing) {
  // Parses captured chage -l output into the account expiry, the password expiry and the max days.
  auto set = sv::ParseChage(ReadFixture("account/chage-l-set.txt"));
  EXPECT_EQ(set.account_expiration, "Jan 31, 2030");
  EXPECT_EQ(set.password_expiration, "Mar 15, 2027");  // not the warning-days line
  EXPECT_EQ(set.password_expire_days, "90");
  auto never = sv::ParseChage(ReadFixture("account/chage-l-never.txt"));
  EXPECT_EQ(never.account_expiration, "never");
  EXPECT_EQ(never.password_expiration, "never");
  EXPECT_EQ(never.password_expire_days, "99999");
  // An empty value or a missing line leaves each of the three fields as "N/A".
  auto none = sv::ParseChage("Account expires : \nsomething else\n");
  EXPECT_EQ(none.account_expiration, "N/A");
  EXPECT_EQ(none.password_expiration, "N/A");
  EXPECT_EQ(none.password_expire_days, "N/A");
}

TEST(AccountParse, LastLogin) {
  EXPECT_EQ(sv::ParseLastLogin(ReadFixture("account/lastlog-never.txt")), "never logged in");
  EXPECT_EQ(sv::ParseLastLogin(ReadFixture("account/lastlog-set.txt")), "Tue Dec 15 11:03:12 +0000 2026");
  // Output with only the header line, or with nothing at all, gives "N/A".
  EXPECT_EQ(sv::ParseLastLogin("Username         Port     From             Latest\n"), "N/A");
  EXPECT_EQ(sv::ParseLastLogin(""), "N/A");
}

TEST(AccountParse, GetentAndGroups) {
  auto [name, full] = sv::ParseGetentPasswd(ReadFixture("account/getent-passwd.txt"));
  EXPECT_EQ(name, "kvzfix");
  // The full name is the whole comment field, commas included.
  EXPECT_EQ(full, "Kvz Fixture,Room 101,,,");
  // A line with too few fields gives an empty pair.
  EXPECT_EQ(sv::ParseGetentPasswd("a:b:c\n"), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(sv::ParseGroups(ReadFixture("account/groups-several.txt")), (Args{"kvzfix", "kvzgrp1", "kvzgrp2"}));
  EXPECT_EQ(sv::ParseGroups(ReadFixture("account/groups-own.txt")), (Args{"kvzplain"}));
  // Nothing after the colon gives an empty list.
  EXPECT_EQ(sv::ParseGroups("kvzfix :\n"), Args{});
}

TEST(AccountParse, ShadowLock) {
  // Extra shadow lines are appended to the fixture: one with "*", one with an empty hash, one with
  // "!" alone, and one with no colon at all.
  const std::string shadow = ReadFixture("account/shadow.txt") + "star:*:20000:0:99999:7:::\nempty::20000::::::\n" +
                             "bang:!:20000::::::\nshort\n";
  EXPECT_TRUE(sv::ParseShadowLocked(shadow, "kvzfix"));  // "!" before a hash
  EXPECT_TRUE(sv::ParseShadowLocked(shadow, "kvzplain"));  // "!" alone
  EXPECT_TRUE(sv::ParseShadowLocked(shadow, "bang"));
  EXPECT_FALSE(sv::ParseShadowLocked(shadow, "star"));
  EXPECT_FALSE(sv::ParseShadowLocked(shadow, "empty"));
  EXPECT_FALSE(sv::ParseShadowLocked(shadow, "kvz"));  // a prefix is no match
  EXPECT_FALSE(sv::ParseShadowLocked(shadow, "short"));
}

TEST(AccountParse, ListAndFingerprint) {
  // Input with no names gives no value rather than an empty list.
  EXPECT_FALSE(sv::ParseAccountList("").has_value());
  EXPECT_FALSE(sv::ParseAccountList("\n\n").has_value());
  // Blank lines are dropped, but the leading blank of " alice" is kept.
  EXPECT_EQ(*sv::ParseAccountList("root\n alice\n\n"), (Args{"root", " alice"}));
  auto lines = sv::Lines(ReadFixture("account/ssh-keygen-l.txt"));
  auto a = sv::ParseFingerprint(lines[0]);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->first, "SHA256:37C44lZl1ZQ5gTXdDcWmHm8ekpGLIK2IcJTcLL7vOUg");
  EXPECT_EQ(a->second, "alice@example.com");
  EXPECT_EQ(sv::ParseFingerprint(lines[1])->second, "no comment");
  EXPECT_EQ(sv::ParseFingerprint(lines[2])->second, "backup key 2024");
  // A fingerprint line with no comment after the key type is rejected.
  EXPECT_EQ(sv::ParseFingerprint("256 SHA256:x (ED25519)").error().text(), "invalid output");
}

TEST(AccountParse, PasswdEntriesAndUseraddDefaults) {
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\nbad:x:zz:1::/h:/bin/sh\nal:x:1001:1002:A:/home/al:/bin/sh\n";
  auto e = sv::FindPasswdEntry(passwd, "al");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->uid, 1001u);
  EXPECT_EQ(e->gid, 1002u);
  EXPECT_EQ(e->home, "/home/al");
  // A uid field that is not a number makes the entry unusable.
  EXPECT_FALSE(sv::FindPasswdEntry(passwd, "bad"));
  EXPECT_FALSE(sv::FindPasswdEntry(passwd, "a"));
  // With no HOME= line the base is "/home". A commented HOME line is ignored, and a trailing slash
  // is dropped.
  EXPECT_EQ(sv::UseraddHomeBase("SHELL=/bin/sh\n"), "/home");
  EXPECT_EQ(sv::UseraddHomeBase("# HOME=/x\nHOME=/srv/users/\n"), "/srv/users");
}

// ---- argument vectors and standard input of every program run ----

namespace {
// Every program any case may start. The order also fixes how the calls are compared below.
const char* const kPrograms[] = {"awk", "useradd", "passwd", "userdel", "getent", "lastlog",
                                 "groups", "chage", "usermod", "gpasswd", "ssh-keygen"};
struct Call {
  std::string program;
  Args args;
  std::string input;
};
}  // namespace

// Names, groups and values starting with "-" show that each of them sits after "--" or in an
// option's argument slot. Passwords go through standard input twice, each followed by a line feed.
TEST(AccountPrograms, ArgumentVectorsKeepValuesFromBeingOptions) {
  HostRoot root;
  // An empty shadow file lets the detail case get past the shadow read and on to chage.
  root.Write("/etc/shadow", "");
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<Call> want;
  } cases[] = {
      {"list", [] { (void)sv::getAccountList(); },
       {{"awk", {"-F:", R"({ if ($7 == "/bin/bash" || $7 == "/bin/sh") print $1 })", root.Path("/etc/passwd")}, ""}}},
      {"create", [] { (void)sv::createAccount("-x", "-Full", "-pw", false); },
       {{"useradd", {"-m", "-c", "-Full", "--", "-x"}, ""}, {"passwd", {"--", "-x"}, "-pw\n-pw\n"}}},
      {"create locked", [] { (void)sv::createAccount("-x", "", "", true); },
       {{"useradd", {"-m", "-c", "", "--", "-x"}, ""}, {"passwd", {"--", "-x"}, "\n\n"}, {"passwd", {"-l", "--", "-x"}, ""}}},
      {"delete", [] { (void)sv::accountDelUser("-x"); }, {{"userdel", {"-r", "--", "-x"}, ""}}},
      {"detail", [] { (void)sv::AccountServiceApp().AccountGetDetail({"-x"}); },
       {{"getent", {"passwd", "--", "-x"}, ""}, {"lastlog", {"-u", "-x"}, ""}, {"groups", {"--", "-x"}, ""},
        {"chage", {"-l", "--", "-x"}, ""}}},
      {"full name", [] { (void)sv::setFullName("-x", "-F"); }, {{"usermod", {"-c", "-F", "--", "-x"}, ""}}},
      {"password", [] { (void)sv::setPassword("-x", "-p w"); }, {{"passwd", {"--", "-x"}, "-p w\n-p w\n"}}},
      {"password of root", [] { (void)sv::setPassword("root", "pw"); }, {{"passwd", {"--", "root"}, "pw\npw\n"}}},
      {"max days", [] { (void)sv::setPasswordExpired("-x", -1); }, {{"chage", {"-M", "-1", "--", "-x"}, ""}}},
      {"expiry", [] { (void)sv::setAccountExpired("-x", "-1"); }, {{"chage", {"-E", "-1", "--", "-x"}, ""}}},
      {"lock", [] { (void)sv::lockUser("-x"); }, {{"passwd", {"-l", "--", "-x"}, ""}}},
      {"unlock", [] { (void)sv::unlockUser("-x"); }, {{"passwd", {"-u", "--", "-x"}, ""}}},
      {"group set", [] { (void)sv::setGroup("-x", "-g"); }, {{"usermod", {"-aG", "-g", "--", "-x"}, ""}}},
      {"group del", [] { (void)sv::delGroup("-x", "-g"); }, {{"gpasswd", {"-d", "-x", "--", "-g"}, ""}}},
      {"fingerprint", [] { (void)sv::getFingerprintOwner("ssh-ed25519 AAAA c"); },
       {{"ssh-keygen", {"-l", "-E", "sha256", "-f", "/dev/stdin"}, "ssh-ed25519 AAAA c"}}},
  };
  // Each case gets fresh fakes, so no recorded calls carry over between cases.
  for (auto& c : cases) {
    FakePrograms fake;
    for (auto p : kPrograms) fake.Install(p);
    fake.UseOnlyOnPath();
    c.run();
    std::vector<Call> got;
    for (auto p : kPrograms)
      for (auto& call : fake.Calls(p)) got.push_back({p, call.args, call.stdin_text});
    // Calls of one program keep their order; the programs of a case differ
    // except passwd, so compare per program in the wanted order.
    std::vector<Call> want_sorted;
    // Stable regrouping by program. The detail case wants getent, lastlog, groups, chage, and
    // kPrograms lists them in that same order, so the order is unchanged.
    for (auto p : kPrograms)
      for (auto& w : c.want)
        if (w.program == p) want_sorted.push_back(w);
    ASSERT_EQ(got.size(), want_sorted.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].program, want_sorted[i].program) << c.name;
      EXPECT_EQ(got[i].args, want_sorted[i].args) << c.name;
      EXPECT_EQ(got[i].input, want_sorted[i].input) << c.name;
    }
  }
}

// Each refusal is decided before anything runs: changes to root, passwords or keys with CR or LF,
// and keys that are only blanks.
TEST(AccountPrograms, RefusalsRunNothing) {
  HostRoot root;
  FakePrograms fake;
  for (auto p : kPrograms) fake.Install(p);
  fake.UseOnlyOnPath();
  struct Case {
    std::function<kvz::Status()> run;
    const char* text;
  } cases[] = {
      {[] { return sv::createAccount("root", "", "pw", false); }, "user:root can't create"},
      {[] { return sv::accountDelUser("root"); }, "user:root can't delete"},
      {[] { return sv::setFullName("root", "R"); }, "user:root can't update"},
      {[] { return sv::setGroup("root", "adm"); }, "user:root can't update"},
      {[] { return sv::delGroup("root", "adm"); }, "user:root can't update"},
      {[] { return sv::createAccount("bob", "", "a\nb", false); }, "password must not contain a line break"},
      {[] { return sv::setPassword("bob", "a\rb"); }, "password must not contain a line break"},
      {[] { return sv::addSSHKey("bob", "ssh-ed25519 AAAA a\nssh-ed25519 BBBB b"); }, "key must be one line"},
      {[] { return sv::delSSHKey("bob", "ssh-ed25519 AAAA a\rb"); }, "key must be one line"},
      {[] { return sv::addSSHKey("bob", " \t "); }, "key is empty"},
  };
  for (auto& c : cases) {
    auto st = c.run();
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_EQ(st.error().text(), c.text);
  }
  // None of the programs ran for any case.
  for (auto p : kPrograms) EXPECT_TRUE(fake.Calls(p).empty()) << p;
}

// The replies show that only useradd and userdel failures carry the program's stderr line. Lock
// and unlock add a prefix to the exit status. The chage and usermod failures report the exit
// status alone.
TEST(AccountPrograms, ErrorTexts) {
  HostRoot root;
  FakePrograms fake;
  fake.Reply("useradd", FakeReply::Err("useradd: user 'bob' already exists\n", 9));
  fake.Reply("userdel", FakeReply::Err("userdel: user 'bob' does not exist\n", 6));
  fake.Reply("passwd", FakeReply::Err("passwd: Authentication token manipulation error\n", 3));
  fake.Reply("chage", FakeReply::Out("chage: user 'bob' does not exist in /etc/passwd\n", 1));
  fake.Reply("usermod", FakeReply::Err("usermod: group 'x' does not exist\n", 6));
  fake.UseOnlyOnPath();
  EXPECT_EQ(sv::createAccount("bob", "", "pw", false).error().text(), "useradd: user 'bob' already exists");
  // useradd failed, so no password step ran and there was nothing to roll back.
  EXPECT_TRUE(fake.Calls("passwd").empty());
  EXPECT_TRUE(fake.Calls("userdel").empty());  // useradd made nothing
  EXPECT_EQ(sv::accountDelUser("bob").error().text(), "userdel: user 'bob' does not exist");
  EXPECT_EQ(sv::lockUser("bob").error().text(), "failed to lock user account: exit status 3");
  EXPECT_EQ(sv::unlockUser("bob").error().text(), "failed to unlock user account: exit status 3");
  EXPECT_EQ(sv::setPasswordExpired("bob", 5).error().text(), "exit status 1");
  EXPECT_EQ(sv::setAccountExpired("bob", "2030-01-01").error().text(), "exit status 1");
  EXPECT_EQ(sv::setGroup("bob", "x").error().text(), "exit status 6");
  // gpasswd is not installed here: the start error as it stands.
  EXPECT_EQ(sv::delGroup("bob", "x").error().text(), "exec: \"gpasswd\": executable file not found in $PATH");
  EXPECT_EQ(sv::getAccountList().error().text(), "exec: \"awk\": executable file not found in $PATH");
}

TEST(AccountPrograms, DetailStopsAtTheFirstFailure) {
  HostRoot root;
  FakePrograms fake;
  fake.Reply("getent", FakeReply::Out("", 2));
  for (auto p : {"lastlog", "groups", "chage"}) fake.Install(p);
  fake.UseOnlyOnPath();
  // getent's failure ends the detail before any later program runs.
  EXPECT_EQ(sv::AccountServiceApp().AccountGetDetail({"nobody-here"}).error().text(), "exit status 2");
  EXPECT_TRUE(fake.Calls("lastlog").empty());

  FakePrograms ok;
  ok.Reply("getent", FakeReply::File(Fixture("account/getent-passwd.txt")));
  for (auto p : {"lastlog", "groups", "chage"}) ok.Install(p);
  ok.UseOnlyOnPath();
  // No shadow file below the root: the file error, and chage never runs.
  EXPECT_EQ(sv::AccountServiceApp().AccountGetDetail({"kvzfix"}).error().text(),
            "open /etc/shadow: no such file or directory");
  EXPECT_TRUE(ok.Calls("chage").empty());
}

namespace {
// Makes the fake useradd create the home directory, as the real one does.
void UseraddMakesHome(FakePrograms& fake, const std::string& home) {
  // Keeps the stub's first two lines and inserts a mkdir -p of the quoted home path between them.
  fake.Install("useradd");
  const std::string stub = fake.Dir() + "/useradd";
  std::ifstream in(stub);
  std::string shebang, exec;
  std::getline(in, shebang);
  std::getline(in, exec);
  in.close();
  std::ofstream(stub, std::ios::trunc) << shebang << "\n/bin/mkdir -p '" << home << "'\n" << exec << "\n";
}
}  // namespace

// A home made by useradd is removed with userdel -r. A home that existed before is kept by leaving
// out -r. When only the lock call fails, the first passwd call has succeeded, and the home made by
// useradd is still removed with -r.
TEST(AccountCreate, FailedPasswordStepRemovesTheNewAccount) {
  struct Case {
    const char* name;
    bool home_before;
    bool lock;
    const char* fail;  // the failing passwd call's first argument
    Args userdel;
  } cases[] = {
      {"home made by useradd", false, false, "--", {"-r", "--", "bob"}},
      {"home was there before", true, false, "--", {"--", "bob"}},
      {"lock step fails", false, true, "-l", {"-r", "--", "bob"}},
  };
  for (auto& c : cases) {
    HostRoot root;
    // The passwd entry gives the home path that the rollback checks.
    root.Write("/etc/passwd", "bob:x:1500:1500::/home/bob:/bin/sh\n");
    if (c.home_before) root.Mkdir("/home/bob");
    FakePrograms fake;
    UseraddMakesHome(fake, root.Path("/home/bob"));
    // Only the passwd call whose first argument is c.fail fails, with exit code 10.
    fake.ReplyWhen("passwd", {c.fail}, FakeReply::Err("passwd: failure\n", 10));
    fake.Install("userdel");
    fake.UseOnlyOnPath();
    auto st = sv::createAccount("bob", "Bob", "pw", c.lock);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().text(), "exit status 10") << c.name;
    auto del = fake.Calls("userdel");
    ASSERT_EQ(del.size(), 1u) << c.name;
    EXPECT_EQ(del[0].args, c.userdel) << c.name;
  }

  // A removal that fails too is told.
  HostRoot root;
  FakePrograms fake;
  fake.Install("useradd");
  // Both the password step and the removal fail. The error joins the first failure with userdel's
  // stderr line.
  fake.Reply("passwd", FakeReply::Out("", 1));
  fake.Reply("userdel", FakeReply::Err("userdel: cannot remove\n", 8));
  fake.UseOnlyOnPath();
  EXPECT_EQ(sv::createAccount("bob", "", "pw", false).error().text(),
            "exit status 1; the new account could not be removed: userdel: cannot remove");
  // useradd's configured base is honoured: the home it would make is /srv/u/bob.
  HostRoot other;
  // The configured base is /srv/u, and nothing exists there before the create, so the removal uses
  // -r.
  other.Write("/etc/default/useradd", "HOME=/srv/u\n");
  other.Write("/etc/passwd", "bob:x:1500:1500::/srv/u/bob:/bin/sh\n");
  FakePrograms f2;
  UseraddMakesHome(f2, other.Path("/srv/u/bob"));
  f2.Reply("passwd", FakeReply::Out("", 1));
  f2.Install("userdel");
  f2.UseOnlyOnPath();
  EXPECT_FALSE(sv::createAccount("bob", "", "pw", false).ok());
  ASSERT_EQ(f2.Calls("userdel").size(), 1u);
  EXPECT_EQ(f2.Calls("userdel")[0].args, (Args{"-r", "--", "bob"}));
}

TEST(AccountCreate, SuccessRunsNoRemoval) {
  HostRoot root;
  FakePrograms fake;
  for (auto p : {"useradd", "passwd", "userdel"}) fake.Install(p);
  fake.UseOnlyOnPath();
  EXPECT_TRUE(sv::createAccount("bob", "Bob", "pw", true).ok());
  // The two passwd calls are the password and the lock, and no removal runs.
  EXPECT_EQ(fake.Calls("passwd").size(), 2u);
  EXPECT_TRUE(fake.Calls("userdel").empty());
}
