#pragma once
// Pure parsers of the account programs' output and of the account files.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "utils/error.h"
#include "utils/fields.h"

namespace kvz::account::service {

using utils::Fields;
using utils::Lines;
using utils::Split;
std::string Trim(std::string_view text);

// The names printed by the list's awk program; null when there is none.
std::optional<std::vector<std::string>> ParseAccountList(std::string_view out);

// User name and whole comment field of `getent passwd` output; both empty
// when the line has fewer than five parts.
std::pair<std::string, std::string> ParseGetentPasswd(std::string_view out);

// The latest log-in of `lastlog -u` output: "N/A" with the header alone,
// "never logged in" for a line without date, else the date columns.
std::string ParseLastLogin(std::string_view out);

// The groups of `groups` output ("name : g1 g2"); [] when there are none.
std::vector<std::string> ParseGroups(std::string_view out);

// Whether the shadow text marks the user's password as locked ("!" first).
bool ParseShadowLocked(std::string_view shadow, std::string_view user);

struct ChageInfo {
  std::string account_expiration = "N/A";
  std::string password_expiration = "N/A";
  std::string password_expire_days = "N/A";
};
ChageInfo ParseChage(std::string_view out);

// Fingerprint and comment of one `ssh-keygen -l` line.
Result<std::pair<std::string, std::string>> ParseFingerprint(std::string_view out);

// One entry of the passwd file.
struct PasswdEntry {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};
std::optional<PasswdEntry> FindPasswdEntry(std::string_view passwd, std::string_view user);

// The base of new home directories in /etc/default/useradd ("/home" when unset).
std::string UseraddHomeBase(std::string_view defaults);

}  // namespace kvz::account::service
