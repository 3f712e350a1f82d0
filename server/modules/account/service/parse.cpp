/*
 * Turns the text printed by the account programs, and the text of the passwd and useradd-defaults
 * files, into plain values; nothing here runs a program or reads a file. Each parser splits its
 * input with the shared Lines, Fields and Split helpers. When the text has fewer parts than a
 * parser needs, it falls back to a fixed value ("N/A", empty or nullopt), so callers never index
 * past what was printed.
 */
#include "modules/account/service/parse.h"

#include <cctype>
#include <charconv>

namespace kvz::account::service {

namespace {
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string JoinFrom(const std::vector<std::string>& f, size_t from) {
  std::string s;
  for (size_t i = from; i < f.size(); ++i) {
    if (i > from) s += ' ';
    s += f[i];
  }
  return s;
}

// Reads all of s as an unsigned decimal into a wide value and then narrows it to T. The round trip
// rejects values that do not fit: 4294967296 into a 32-bit uid_t narrows to 0, which no longer
// equals v, so it fails. A sign, a blank or a trailing character fails either from_chars or the
// end-pointer check.
template <class T>
bool ParseId(const std::string& s, T& out) {
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return false;
  out = static_cast<T>(v);
  return static_cast<unsigned long long>(out) == v;
}
}  // namespace

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b])) ++b;
  while (e > b && IsSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// names stays nullopt until the first non-empty line, so output made only of blank lines gives
// null rather than an empty list.
std::optional<std::vector<std::string>> ParseAccountList(std::string_view out) {
  std::optional<std::vector<std::string>> names;
  for (auto& line : Lines(out)) {
    if (line.empty()) continue;
    if (!names) names.emplace();
    names->push_back(line);
  }
  return names;
}

std::pair<std::string, std::string> ParseGetentPasswd(std::string_view out) {
  auto parts = Split(Trim(out), ':');
  if (parts.size() < 5) return {};
  return {parts[0], parts[4]};
}

// Only the last line is used. Its first three fields are dropped, and the rest, rejoined with
// single spaces, is returned as the date; a row of three or four fields counts as no log-in.
std::string ParseLastLogin(std::string_view out) {
  auto lines = Lines(Trim(out));
  if (lines.size() < 2) return "N/A";
  auto f = Fields(lines.back());
  if (f.size() < 5) return "never logged in";
  return JoinFrom(f, 3);
}

std::vector<std::string> ParseGroups(std::string_view out) {
  auto f = Fields(Trim(out));
  // "bob : adm wheel" splits into four fields; dropping the first two (name and colon) leaves adm
  // and wheel.
  if (f.size() <= 2) return {};
  return {f.begin() + 2, f.end()};
}

bool ParseShadowLocked(std::string_view shadow, std::string_view user) {
  for (auto& line : Lines(shadow)) {
    auto parts = Split(line, ':');
    if (parts.size() >= 2 && parts[0] == user && !parts[1].empty() && parts[1][0] == '!') return true;
  }
  return false;
}

// Each label is taken from its first matching line only, and lines of three fields or fewer are
// skipped. "Account expires : never" gives four fields, so the value is "never". The day count is
// the last field of its line, and a label that never matches stays "N/A".
ChageInfo ParseChage(std::string_view out) {
  ChageInfo info;
  bool account = false, password = false, days = false;
  for (auto& line : Lines(out)) {
    auto f = Fields(line);
    if (f.size() <= 3) continue;
    if (!account && line.find("Account expires") != std::string::npos) {
      info.account_expiration = JoinFrom(f, 3);
      account = true;
    }
    if (!password && line.find("Password expires") != std::string::npos) {
      info.password_expiration = JoinFrom(f, 3);
      password = true;
    }
    if (!days && line.find("Maximum number of days between password change") != std::string::npos) {
      info.password_expire_days = f.back();
      days = true;
    }
  }
  return info;
}

Result<std::pair<std::string, std::string>> ParseFingerprint(std::string_view out) {
  auto f = Fields(out);
  if (f.size() < 4) return Error("invalid output");
  std::string comment;
  // The fields from the third up to, but not including, the last are rejoined as the comment. With
  // exactly four fields, the comment is the third field alone.
  for (size_t i = 2; i + 1 < f.size(); ++i) {
    if (i > 2) comment += ' ';
    comment += f[i];
  }
  return std::pair{f[1], comment};
}

std::optional<PasswdEntry> FindPasswdEntry(std::string_view passwd, std::string_view user) {
  for (auto& line : Lines(passwd)) {
    auto p = Split(line, ':');
    if (p.size() < 7 || p[0] != user) continue;
    PasswdEntry e;
    e.name = p[0];
    // A line for the user whose uid or gid does not parse is skipped, so a later well-formed line
    // with the same name can still match.
    if (!ParseId(p[2], e.uid) || !ParseId(p[3], e.gid)) continue;
    e.home = p[5];
    return e;
  }
  return std::nullopt;
}

std::string UseraddHomeBase(std::string_view defaults) {
  std::string base = "/home";
  for (auto& line : Lines(defaults)) {
    std::string t = Trim(line);
    // Every "HOME=" line with a value replaces base, so the last one wins. Trailing slashes are
    // then dropped, but a lone "/" is kept.
    if (t.rfind("HOME=", 0) == 0 && t.size() > 5) base = t.substr(5);
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace kvz::account::service
