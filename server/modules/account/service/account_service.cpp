/*
 * Carries out account operations by running the host's user-management programs and reading host
 * files through overview::service::HostPath; parsing is left to the parse and SSH-key helpers.
 * Each operation builds its argument vector with a public *Args function, and most of these put
 * "--" before the operands, so a name beginning with '-' is not taken as an option. Reads stop at
 * the first failing step and return its error. Changes refuse root where shown and otherwise
 * return the program's status. Account creation is the only change with several steps, and it
 * undoes itself with userdel when a later step fails.
 */
#include "modules/account/service/account_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "modules/account/service/parse.h"
#include "modules/account/service/ssh_keys.h"
#include "modules/overview/service/overview_service.h"
#include "utils/process.h"

namespace kvz::account::service {

namespace {

using overview::service::HostPath;

// Run by awk with ':' as the separator: prints field 1, the login name, of each line whose field
// 7, the shell, is exactly /bin/bash or /bin/sh, so accounts with any other shell are left out.
constexpr const char* kListProgram = R"({ if ($7 == "/bin/bash" || $7 == "/bin/sh") print $1 })";

// A carriage return counts as well as a line feed.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// strerror's text with its first letter lowered, e.g. "No such file or directory" becomes "no such
// file or directory", so it reads on after "open path: ".
std::string ErrText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// A host file below the host root; errors name the host's own path.
Result<std::string> ReadHostFile(const std::string& absolute) {
  std::ifstream in(HostPath(absolute), std::ios::binary);
  if (!in) return Error(fmt::format("open {}: {}", absolute, ErrText(errno)));
  std::stringstream ss;
  ss << in.rdbuf();
  // Only a bad stream counts as a read failure; an empty file yields an empty string.
  if (in.bad()) return Error(fmt::format("read {}: {}", absolute, ErrText(errno)));
  return ss.str();
}

bool HostPathExists(const std::string& absolute) {
  struct stat st {};
  // lstat, so a dangling symlink at the path still counts as existing.
  return ::lstat(HostPath(absolute).c_str(), &st) == 0;
}

Status RunStderr(const std::string& program, std::vector<std::string> args) {
  utils::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.capture = utils::Capture::Stderr;
  // The program's stderr is captured, and utils::StderrStatus turns the run into the status.
  return utils::StderrStatus(utils::Run(cmd));
}

// Feeds the input on stdin and captures nothing, so the status is the run's own.
Status RunWithInput(const std::string& program, std::vector<std::string> args, const std::string& input) {
  utils::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.capture = utils::Capture::None;
  cmd.input = utils::Input::Text;
  cmd.input_text = input;
  return utils::Run(cmd).status;
}

// Keeps only success or the error; the combined output itself is dropped.
Status CombinedDiscarded(const std::string& program, const std::vector<std::string>& args) {
  auto r = utils::CombinedOutput(program, args);
  if (!r.ok()) return r.error();
  return Ok();
}

// The shared refusal of the update paths: full name, group set and group delete.
Error RootUpdate() { return Error("user:root can't update"); }

// The group changes also tell a failure on the server's standard output.
Status PrintedFailure(Status st) {
  // A success prints nothing, and the status is returned unchanged either way.
  if (!st.ok()) {
    std::fprintf(stdout, "Error: %s\n", st.error().text().c_str());
    std::fflush(stdout);
  }
  return st;
}

// Strips trailing slashes but keeps a lone "/", e.g. "/home/bob//" becomes "/home/bob" and "/"
// stays "/"; both home paths compared in createAccount go through it.
std::string CleanDir(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// ---- argument vectors ----
std::vector<std::string> ListArgs(const std::string& passwd_path) { return {"-F:", kListProgram, passwd_path}; }
std::vector<std::string> UseraddArgs(const std::string& full_name, const std::string& user) {
  // -m makes useradd create the home directory.
  return {"-m", "-c", full_name, "--", user};
}
std::vector<std::string> PasswdArgs(const std::string& user) { return {"--", user}; }
std::vector<std::string> PasswdLockArgs(const std::string& user) { return {"-l", "--", user}; }
std::vector<std::string> PasswdUnlockArgs(const std::string& user) { return {"-u", "--", user}; }
std::vector<std::string> UserdelArgs(const std::string& user, bool remove_home) {
  // -r removes the home directory along with the account.
  if (remove_home) return {"-r", "--", user};
  return {"--", user};
}
std::vector<std::string> GetentArgs(const std::string& user) { return {"passwd", "--", user}; }
// lastlog takes no operand: the name is the value of -u. It only runs once
// getent has found the account.
std::vector<std::string> LastlogArgs(const std::string& user) { return {"-u", user}; }
std::vector<std::string> GroupsArgs(const std::string& user) { return {"--", user}; }
std::vector<std::string> ChageListArgs(const std::string& user) { return {"-l", "--", user}; }
std::vector<std::string> ChageMaxDaysArgs(const std::string& user, int64_t max_days) {
  return {"-M", std::to_string(max_days), "--", user};
}
std::vector<std::string> ChageExpireArgs(const std::string& user, const std::string& date) {
  return {"-E", date, "--", user};
}
std::vector<std::string> UsermodCommentArgs(const std::string& user, const std::string& full_name) {
  return {"-c", full_name, "--", user};
}
std::vector<std::string> UsermodGroupArgs(const std::string& user, const std::string& group) {
  // -a appends, so the user keeps the other supplementary groups; -G alone would replace them.
  return {"-aG", group, "--", user};
}
std::vector<std::string> GpasswdDelArgs(const std::string& user, const std::string& group) {
  // gpasswd takes the user as the value of -d and the group as the operand, the reverse of the
  // order usermod uses.
  return {"-d", user, "--", group};
}
// ssh-keygen reads the key from /dev/stdin, which getFingerprintOwner feeds through a pipe; -E
// sha256 picks the fingerprint hash.
std::vector<std::string> FingerprintArgs() { return {"-l", "-E", "sha256", "-f", "/dev/stdin"}; }
// passwd asks for the password twice, each answer ending in a line feed, e.g. "pw" becomes
// "pw\npw\n".
std::string PasswdInput(const std::string& password) { return password + "\n" + password + "\n"; }

// ---- accounts ----
Result<std::optional<std::vector<std::string>>> getAccountList() {
  // The passwd file is read through the host root, so a test can plant its own.
  auto out = utils::Output("awk", ListArgs(HostPath("/etc/passwd")));
  if (!out.ok()) return out.error();
  return ParseAccountList(*out);
}

Status createAccount(const std::string& user, const std::string& full_name, const std::string& password, bool lock) {
  // The password reaches passwd only after useradd made the account: every
  // value is checked before the first program runs.
  for (auto [what, value] : {std::pair{"user name", &user}, {"full name", &full_name}, {"password", &password}})
    if (auto st = utils::RefuseNul(what, *value); !st.ok()) return st;
  // Only the exact name "root" is refused, and before any program runs.
  if (user == "root") return Error("user:root can't create");
  // passwd reads the password up to a line feed.
  if (HasLineBreak(password)) return Error("password must not contain a line break");

  // Whether useradd will make the home directory or find it there: only a
  // home that this call made may be removed again.
  auto defaults = ReadHostFile("/etc/default/useradd");
  // A missing or unreadable defaults file is parsed as empty text; e.g. a base of "/home" and user
  // "bob" give "/home/bob".
  const std::string home = CleanDir(UseraddHomeBase(defaults.ok() ? *defaults : "") + "/" + user);
  // Checked before useradd runs, so the undo never removes a home directory that was already
  // there.
  const bool home_existed = HostPathExists(home);

  // If useradd fails, nothing was made, so there is nothing to undo.
  if (auto st = RunStderr("useradd", UseraddArgs(full_name, user)); !st.ok()) return st;

  // Removes the half-made account and answers the step's error.
  auto undo = [&](const Error& cause) -> Status {
    bool remove_home = false;
    if (!home_existed) {
      auto entry = LookupAccount(user);
      // The home is removed only if this call made it, the account's entry still names that same
      // cleaned path, and the path exists; if the lookup fails, the account is still deleted but
      // the home is kept.
      remove_home = entry.ok() && CleanDir(entry->home) == home && HostPathExists(home);
    }
    // A failed undo joins both errors into one message, with the step's error first.
    if (auto st = RunStderr("userdel", UserdelArgs(user, remove_home)); !st.ok())
      return Error(fmt::format("{}; the new account could not be removed: {}", cause.text(), st.error().text()));
    return cause;
  };

  // The password travels on stdin and never as an argument; a failure here removes the new
  // account.
  if (auto st = RunWithInput("passwd", PasswdArgs(user), PasswdInput(password)); !st.ok()) return undo(st.error());
  if (lock) {
    // Locking is the last step, and its failure also removes the new account.
    if (auto st = utils::RunQuiet("passwd", PasswdLockArgs(user)); !st.ok()) return undo(st.error());
  }
  return Ok();
}

Status accountDelUser(const std::string& user) {
  if (user == "root") return Error("user:root can't delete");
  // Deletion always removes the home directory as well.
  return RunStderr("userdel", UserdelArgs(user, true));
}

Result<std::pair<std::string, std::string>> getUNameFull(const std::string& user) {
  auto out = utils::Output("getent", GetentArgs(user));
  if (!out.ok()) return out.error();
  return ParseGetentPasswd(*out);
}

Result<std::string> getUserLastLogin(const std::string& user) {
  auto out = utils::Output("lastlog", LastlogArgs(user));
  if (!out.ok()) return out.error();
  return ParseLastLogin(*out);
}

Result<std::vector<std::string>> getUnixGroup(const std::string& user) {
  auto out = utils::Output("groups", GroupsArgs(user));
  if (!out.ok()) return out.error();
  return ParseGroups(*out);
}

Result<bool> getIsUserLocked(const std::string& user) {
  auto shadow = ReadHostFile("/etc/shadow");
  if (!shadow.ok()) return shadow.error();
  return ParseShadowLocked(*shadow, user);
}

Result<ExpireInfo> getExpire(const std::string& user) {
  auto out = utils::Output("chage", ChageListArgs(user));
  if (!out.ok()) return out.error();
  auto c = ParseChage(*out);
  // Only these three of the parsed chage fields are kept.
  return ExpireInfo{c.account_expiration, c.password_expiration, c.password_expire_days};
}

Result<model::AccountDetailRes> AccountService::AccountGetDetail(const model::AccountDetailReq& req) const {
  model::AccountDetailRes res;
  // Five lookups run in a fixed order, each only if the one before succeeded; getent comes first,
  // so lastlog, which gets the name without "--", runs only for an existing account.
  auto names = getUNameFull(req.Username);
  if (!names.ok()) return names.error();
  // The reply's username is the one getent printed, not the request's.
  res.username = names->first;
  res.full_name = names->second;
  auto last = getUserLastLogin(req.Username);
  if (!last.ok()) return last.error();
  res.last_login = *last;
  auto groups = getUnixGroup(req.Username);
  if (!groups.ok()) return groups.error();
  res.roles = *groups;
  auto locked = getIsUserLocked(req.Username);
  if (!locked.ok()) return locked.error();
  res.account_lock = *locked;
  auto expire = getExpire(req.Username);
  if (!expire.ok()) return expire.error();
  res.account_expiration = expire->account_expiration;
  res.password_expiration = expire->password_expiration;
  res.password_expire_days = expire->password_expire_days;
  return res;
}

const AccountService& AccountServiceApp() {
  // Built on first call and shared by every caller.
  static const AccountService s;
  return s;
}

// ---- changes ----
Status setFullName(const std::string& user, const std::string& full_name) {
  if (user == "root") return RootUpdate();
  return utils::RunQuiet("usermod", UsermodCommentArgs(user, full_name));
}

Status setPassword(const std::string& user, const std::string& password) {
  // A line break would end passwd's first answer early, so it is refused.
  if (HasLineBreak(password)) return Error("password must not contain a line break");
  return RunWithInput("passwd", PasswdArgs(user), PasswdInput(password));
}

Status setPasswordExpired(const std::string& user, int64_t max_days) {
  // chage gets max_days as decimal text, so -1 is passed as "-1".
  return CombinedDiscarded("chage", ChageMaxDaysArgs(user, max_days));
}

Status setAccountExpired(const std::string& user, const std::string& date) {
  // The date is passed on unchecked; chage decides whether it is valid.
  return CombinedDiscarded("chage", ChageExpireArgs(user, date));
}

Status lockUser(const std::string& user) {
  if (auto st = CombinedDiscarded("passwd", PasswdLockArgs(user)); !st.ok())
    return Error(fmt::format("failed to lock user account: {}", st.error().text()), st.error());
  return Ok();
}

Status unlockUser(const std::string& user) {
  if (auto st = CombinedDiscarded("passwd", PasswdUnlockArgs(user)); !st.ok())
    return Error(fmt::format("failed to unlock user account: {}", st.error().text()), st.error());
  return Ok();
}

Status setGroup(const std::string& user, const std::string& group) {
  if (user == "root") return RootUpdate();
  // A failure is also printed to stdout before it is returned.
  return PrintedFailure(utils::RunQuiet("usermod", UsermodGroupArgs(user, group)));
}

Status delGroup(const std::string& user, const std::string& group) {
  if (user == "root") return RootUpdate();
  return PrintedFailure(utils::RunQuiet("gpasswd", GpasswdDelArgs(user, group)));
}

// ---- SSH keys ----
Result<std::pair<std::string, std::string>> getFingerprintOwner(const std::string& key_line) {
  utils::Command cmd;
  cmd.program = "ssh-keygen";
  cmd.args = FingerprintArgs();
  cmd.capture = utils::Capture::Stdout;
  cmd.input = utils::Input::Pipe;
  cmd.input_text = key_line;
  // The key line goes to ssh-keygen through a pipe on stdin, and only stdout is captured for
  // parsing.
  auto r = utils::Run(cmd);
  if (!r.status.ok()) return r.status.error();
  return ParseFingerprint(r.output);
}

Result<std::vector<model::AccountPubInfo>> getSSHKey(const std::string& user) {
  // Refused before the name is used for the account lookup.
  if (auto st = utils::RefuseNul("user name", user); !st.ok()) return st.error();
  auto account = LookupAccount(user);
  if (!account.ok()) return account.error();
  auto text = ReadKeyFile(*account);
  if (!text.ok()) return text.error();
  std::vector<model::AccountPubInfo> list;
  // An account with no key file answers an empty list, not an error.
  if (!text->has_value()) return list;
  for (auto& raw : Lines(**text)) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    auto fo = getFingerprintOwner(line);
    // A line ssh-keygen cannot read is skipped rather than failing the whole list.
    if (!fo.ok()) continue;
    // The stored key is the trimmed line, the same form addSSHKey writes.
    list.push_back({fo->first, fo->second, line});
  }
  return list;
}

namespace {
// A key is one line of the key file. Added, it is stored trimmed, and a
// line break inside would add lines of its own (with options such as
// command= of the sender's choosing). Removed, it is compared as given, so
// one holding a line break anywhere could never match a line: that is told
// rather than answered as a removal.
Status CheckKey(const std::string& user, const std::string& key, bool as_given) {
  if (auto st = utils::RefuseNul("user name", user); !st.ok()) return st;
  if (auto st = utils::RefuseNul("key", key); !st.ok()) return st;
  const std::string trimmed = Trim(key);
  if (trimmed.empty()) return Error("key is empty");
  // Adding checks the trimmed key, so line breaks around it are trimmed off and accepted; removing
  // checks the key as given, so "ssh-ed25519 AAA\n" can be added but is refused for removal.
  if (HasLineBreak(as_given ? key : trimmed)) return Error("key must be one line");
  return Ok();
}
}  // namespace

Status addSSHKey(const std::string& user, const std::string& key) {
  if (auto st = CheckKey(user, key, false); !st.ok()) return st;
  auto account = LookupAccount(user);
  if (!account.ok()) return account.error();
  // The trimmed key is stored, matching the form getSSHKey reports.
  return AppendKey(*account, Trim(key));
}

Status delSSHKey(const std::string& user, const std::string& key) {
  if (auto st = CheckKey(user, key, true); !st.ok()) return st;
  auto account = LookupAccount(user);
  if (!account.ok()) return account.error();
  // Not trimmed: a key sent with blanks around it matches no line.
  return RemoveKey(*account, key);
}

}  // namespace kvz::account::service
