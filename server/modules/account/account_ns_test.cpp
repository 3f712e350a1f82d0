// The account operations with the real account programs, run only inside a
// private mount namespace whose /etc, /home, /var/log and /var/mail are
// temporary copies: the machine's own accounts are never touched.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/account/service/account_service.h"
#include "modules/account/service/parse.h"
#include "modules/account/service/ssh_keys.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

namespace sv = kvz::account::service;
namespace fs = std::filesystem;

namespace {

// An empty file with this name is written only into the temporary copy of /etc. The child checks
// for it after the bind mounts, so the scenario runs only when /etc really is the copy.
constexpr const char* kMarker = "/etc/.kvz-account-namespace-copy";

// Collects failures as newline-separated text instead of using gtest assertions, because the
// scenario runs in a forked child whose gtest results never reach the parent. The text goes back
// through a pipe, and an empty string means every check passed.
struct Checks {
  std::string failures;
  void Expect(bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  }
  // Needs only operator== on T. A mismatch records just the label, so labels that should show the
  // value add it to the text themselves.
  template <class T>
  void Eq(const T& got, const T& want, const std::string& what) {
    if (!(got == want)) failures += what + "\n";
  }
};

// Turns a status into "ok" or its error text, so one string comparison checks both success and an
// exact message.
std::string Text(const kvz::Status& st) { return st.ok() ? std::string("ok") : st.error().text(); }

// Passes "--" so that a name like "-x" reaches getent as a name. The account counts as present
// when the getent run succeeds.
bool UserExists(const std::string& user) { return kvz::utils::Output("getent", {"passwd", "--", user}).ok(); }

// Returns the second colon field of the account's /etc/shadow line, or an empty string when no
// line matches. Inside the namespace this reads the copy.
std::string ShadowHash(const std::string& user) {
  std::ifstream in("/etc/shadow");
  std::string line;
  while (std::getline(in, line)) {
    auto p = sv::Split(line, ':');
    if (p.size() > 1 && p[0] == user) return p[1];
  }
  return {};
}

// The steps depend on their order: kvzns1 is created first, every later step uses it, and it is
// deleted last so that the removal of its home can be checked.
std::string Scenario() {
  Checks c;
  // Accounts made and their details.
  c.Eq(Text(sv::createAccount("kvzns1", "NS One", "Ns-pass-1", true)), std::string("ok"), "create kvzns1");
  // The account was created with the lock flag, so the detail must report it locked. Its max days
  // must still be "99999".
  auto d = sv::AccountServiceApp().AccountGetDetail({"kvzns1"});
  c.Expect(d.ok(), "detail kvzns1: " + (d.ok() ? "" : d.error().text()));
  if (d.ok()) {
    c.Eq(d->username, std::string("kvzns1"), "detail username");
    c.Eq(d->full_name, std::string("NS One"), "detail full name");
    c.Eq(d->roles, std::vector<std::string>{"kvzns1"}, "detail roles");
    c.Eq(d->last_login, std::string("never logged in"), "detail last login: " + d->last_login);
    c.Expect(d->account_lock, "created with lock but not locked");
    c.Eq(d->password_expire_days, std::string("99999"), "detail max days");
  }
  c.Expect(fs::exists("/home/kvzns1"), "home of kvzns1 made");

  // A password step that fails removes the account and the home it made.
  auto empty = sv::createAccount("kvzns2", "", "", false);
  // Creation must fail at the password step, and the account made by useradd must be gone again
  // afterwards.
  c.Expect(!empty.ok(), "an empty password was accepted");
  c.Expect(!UserExists("kvzns2"), "kvzns2 stayed after its password step failed");
  c.Expect(!fs::exists("/home/kvzns2"), "home of kvzns2 stayed");
  // ... but keeps a home directory that was there before.
  fs::create_directories("/home/kvzns3");
  // A file in a home that existed before the create must survive the rollback.
  std::ofstream("/home/kvzns3/keep.txt") << "data";
  c.Expect(!sv::createAccount("kvzns3", "", "", false).ok(), "kvzns3 with an empty password");
  c.Expect(!UserExists("kvzns3"), "kvzns3 stayed");
  c.Expect(fs::exists("/home/kvzns3/keep.txt"), "an existing home was removed");

  // Names that look like options are names to the programs.
  auto dash = sv::createAccount("-x", "", "pw", false);
  // useradd receives "-x" after "--", so useradd itself rejects it as a user name instead of
  // parsing it as an option.
  c.Expect(!dash.ok() && dash.error().text().find("invalid user name") != std::string::npos,
           "useradd of -x: " + Text(dash));
  c.Expect(!UserExists("-x"), "-x exists");
  c.Expect(!sv::AccountServiceApp().AccountGetDetail({"-x"}).ok(), "detail of -x");

  // Changes.
  c.Eq(Text(sv::setFullName("kvzns1", "-Renamed")), std::string("ok"), "full name");
  auto names = sv::getUNameFull("kvzns1");
  c.Expect(names.ok() && names->second == "-Renamed", "full name after the change");
  // groupadd runs directly here to make a supplementary group for the set and delete steps.
  c.Expect(kvz::utils::RunQuiet("groupadd", {"kvzgrpns"}).ok(), "groupadd");
  c.Eq(Text(sv::setGroup("kvzns1", "kvzgrpns")), std::string("ok"), "group set");
  auto groups = sv::getUnixGroup("kvzns1");
  // The expected list has the account's own group first and the added group after it.
  c.Expect(groups.ok() && *groups == std::vector<std::string>{"kvzns1", "kvzgrpns"}, "groups after set");
  c.Eq(Text(sv::delGroup("kvzns1", "kvzgrpns")), std::string("ok"), "group del");
  groups = sv::getUnixGroup("kvzns1");
  c.Expect(groups.ok() && *groups == std::vector<std::string>{"kvzns1"}, "groups after del");
  c.Expect(!sv::setGroup("kvzns1", "-x").ok(), "group -x");
  c.Eq(Text(sv::setPasswordExpired("kvzns1", 30)), std::string("ok"), "max days 30");
  auto e = sv::getExpire("kvzns1");
  c.Expect(e.ok() && e->password_expire_days == "30", "max days after the change");
  // -1 is passed through to chage and must read back as the text "-1".
  c.Eq(Text(sv::setPasswordExpired("kvzns1", -1)), std::string("ok"), "max days -1");
  e = sv::getExpire("kvzns1");
  c.Expect(e.ok() && e->password_expire_days == "-1", "max days -1 after the change: " + (e.ok() ? e->password_expire_days : ""));
  // The date is given as year-month-day and reads back in the month-name form of chage's listing.
  c.Eq(Text(sv::setAccountExpired("kvzns1", "2031-02-01")), std::string("ok"), "expiry");
  e = sv::getExpire("kvzns1");
  c.Expect(e.ok() && e->account_expiration == "Feb 01, 2031", "expiry after the change");
  // The account was created locked, so unlocking comes first. Each value_or default is the
  // opposite of the expected answer, so a failed read fails the check.
  c.Eq(Text(sv::unlockUser("kvzns1")), std::string("ok"), "unlock");
  c.Expect(sv::getIsUserLocked("kvzns1").value_or(true) == false, "unlocked");
  c.Eq(Text(sv::lockUser("kvzns1")), std::string("ok"), "lock");
  c.Expect(sv::getIsUserLocked("kvzns1").value_or(false), "locked");
  // Only inequality is checked: the new hash must differ from the hash read before setPassword.
  const std::string before = ShadowHash("kvzns1");
  c.Eq(Text(sv::setPassword("kvzns1", "Ns-pass-2")), std::string("ok"), "password");
  c.Expect(ShadowHash("kvzns1") != before, "password hash unchanged");

  // Keys in the new account's own home.
  const std::string key = sv::Lines(kvz::tests::ReadFixture("account/keys.pub"))[0];
  // After the add, the owner of the key file and of .ssh is compared with the uid that
  // LookupAccount reports. The expected modes are 0600 and 0700.
  c.Eq(Text(sv::addSSHKey("kvzns1", key)), std::string("ok"), "key add");
  auto entry = sv::LookupAccount("kvzns1");
  struct stat st {};
  c.Expect(entry.ok() && ::stat("/home/kvzns1/.ssh/authorized_keys", &st) == 0 && st.st_uid == entry->uid &&
               (st.st_mode & 07777) == 0600,
           "key file owner and mode");
  c.Expect(::stat("/home/kvzns1/.ssh", &st) == 0 && entry.ok() && st.st_uid == entry->uid && (st.st_mode & 07777) == 0700,
           ".ssh owner and mode");
  auto keys = sv::getSSHKey("kvzns1");
  // The listed owner is taken from the fingerprint output for the fixture key.
  c.Expect(keys.ok() && keys->size() == 1 && (*keys)[0].owner == "alice@example.com", "key list");
  c.Eq(Text(sv::delSSHKey("kvzns1", key)), std::string("ok"), "key del");

  // Deletion.
  c.Eq(Text(sv::accountDelUser("root")), std::string("user:root can't delete"), "delete root");
  c.Expect(UserExists("root"), "root gone");
  c.Eq(Text(sv::accountDelUser("kvzns1")), std::string("ok"), "delete kvzns1");
  c.Expect(!UserExists("kvzns1"), "kvzns1 stayed");
  c.Expect(!fs::exists("/home/kvzns1"), "home of kvzns1 stayed");
  return c.failures;
}

// In the child: the namespace, the copies mounted, then the scenario.
std::string InNamespace(const std::string& tmp) {
  // Gives the child its own mount table. A failure here returns text starting with "SKIP:", which
  // the child turns into exit code 77 and the parent into a skipped test.
  if (::unshare(CLONE_NEWNS) != 0) return std::string("SKIP: unshare: ") + std::strerror(errno);
  // Mount events must never reach the machine's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("SKIP: private mounts: ") + std::strerror(errno);
  // Each copy is bind-mounted over the real path. /var/mail is bound only when it exists, since
  // the mount point must exist.
  std::vector<std::pair<std::string, std::string>> binds = {
      {tmp + "/etc", "/etc"}, {tmp + "/home", "/home"}, {tmp + "/log", "/var/log"}};
  if (fs::exists("/var/mail")) binds.emplace_back(tmp + "/mail", "/var/mail");
  // A failed bind returns plain text rather than "SKIP:", so it fails the test.
  for (auto& [src, dst] : binds)
    if (::mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "bind mount of " + dst + " failed: " + std::strerror(errno);
  if (::access(kMarker, F_OK) != 0) return "/etc is not the copy; nothing was run";
  return Scenario();
}

}  // namespace

// The parent prepares the copies and forks. The child unshares, mounts the copies and runs the
// scenario. The parent gathers the child's text through a pipe, waits for it and removes the
// temporary tree.
TEST(AccountNamespace, RealProgramsOnACopyOfEtc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Each program that the account code or this test runs must be on PATH, or the test is skipped.
  for (auto p : {"useradd", "userdel", "usermod", "passwd", "chage", "gpasswd", "groupadd", "getent", "lastlog",
                 "groups", "ssh-keygen", "unshare", "cp"})
    if (!kvz::utils::LookPath(p)) GTEST_SKIP() << p << " is not installed";
  // Checks that a mount namespace can be made here before anything is copied.
  if (!kvz::utils::RunQuiet("unshare", {"-m", "true"}).ok()) GTEST_SKIP() << "unshare -m is not available here";

  char tmpl[] = "/tmp/kvz-account-ns-XXXXXX";
  const std::string tmp = ::mkdtemp(tmpl);
  // cp -a keeps owners and modes, so the copied account files keep the permissions of the
  // originals.
  ASSERT_TRUE(kvz::utils::RunQuiet("cp", {"-a", "/etc", tmp + "/etc"}).ok());
  for (auto d : {"/home", "/log", "/mail"}) fs::create_directories(tmp + d);
  // lastlog and faillog are copied only if present. A failed copy is ignored.
  for (auto f : {"lastlog", "faillog"})
    if (fs::exists(std::string("/var/log/") + f)) (void)kvz::utils::RunQuiet("cp", {"-a", std::string("/var/log/") + f, tmp + "/log/"});
  // kMarker starts with "/etc", so appending it to tmp puts the marker inside the copy of /etc.
  std::ofstream(tmp + kMarker) << "";

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child closes its read end.
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = InNamespace(tmp);
    size_t off = 0;
    // Writes until every byte is sent, since write may send less than asked, and stops on an
    // error. The exit code is then 0 for empty text, 77 for text starting with "SKIP:", and 1
    // otherwise.
    while (off < out.size()) {
      ssize_t n = ::write(fds[1], out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::_exit(out.empty() ? 0 : out.rfind("SKIP:", 0) == 0 ? 77 : 1);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // Reads until end of file. End of file comes only after the parent has closed its own write end,
  // so the close just before this loop is needed.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  // Takes an error code so that a failing cleanup does not throw. It runs before the assertions,
  // so the tree is removed even when one of them returns early.
  fs::remove_all(tmp, ec);
  // A child ended by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status)) << out;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // Besides the exit code, the child's text must be empty.
  EXPECT_EQ(out, "");
}
