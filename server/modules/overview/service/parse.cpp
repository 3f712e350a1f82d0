/*
 * Turns the text of host files and program outputs into model values without touching the host.
 * Each parser splits its text with Lines and Fields, finds the line it needs by prefix, substring
 * or header column, and converts numbers with parseFloat or the local ParseUint. Date and time
 * readings go through LocalCivil, which turns a wall-clock reading into an instant using a
 * caller-supplied offset function, so callers can pass the host zone or a fixed offset.
 * UtcClockText and CheckHostname produce or vet text that is later handed to host programs.
 */
#include "modules/overview/service/parse.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <regex>

#include <fmt/format.h>

namespace kvz::overview::service {
namespace {

// ASCII whitespace only, with no dependence on locale as std::isspace has.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Case-sensitive English abbreviations: "Mar" gives 3, while "mar" or "March" give 0, which
// callers treat as unreadable.
int MonthIndex(std::string_view m) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (m == names[i]) return i + 1;
  return 0;
}

bool IsWeekday(std::string_view d) {
  for (auto* n : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    if (d == n) return true;
  return false;
}

// Accepts digits only, with a length between the two bounds, and no sign or spaces: ("7", 1, 2)
// gives 7, while ("007", 1, 2) and ("-7", 1, 2) fail. At most four digits are ever allowed, so int
// cannot overflow.
bool ParseUint(std::string_view s, int min_digits, int max_digits, int& out) {
  if (static_cast<int>(s.size()) < min_digits || static_cast<int>(s.size()) > max_digits) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Gregorian leap rule: February has 29 days in 2024 and 2000 and 28 in 1900. m must be 1 to 12,
// which both callers make sure of first.
int DaysInMonth(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return d[m - 1];
}

}  // namespace

// Surrounding whitespace is trimmed and the rest must parse completely: " 97.50\n" gives 97.5,
// while "97,50", "" or an overflowing value give an error.
Result<double> parseFloat(std::string_view text) {
  std::string s = Trim(text);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE)
    return Error(fmt::format("strconv.ParseFloat: parsing \"{}\": invalid syntax", s));
  return v;
}

// The first PRETTY_NAME line wins; 12 is the length of "PRETTY_NAME=". An unquoted value is
// returned as is, and single quotes are kept.
Result<std::string> ParseSystemName(std::string_view os_release) {
  for (const auto& line : Lines(os_release)) {
    if (!StartsWith(line, "PRETTY_NAME=")) continue;
    std::string_view v = std::string_view(line).substr(12);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
  }
  return Error("system name not found in /etc/os-release");
}

kvz::Time LocalCivil(int year, int month, int day, int hour, int min, int sec, const ZoneOffsetAt& zone) {
  // First guess from the reading taken as UTC, then the offset at the
  // instant that guess names; two rounds settle every real zone rule.
  int32_t off = zone(kvz::Time::FromCivil(year, month, day, hour, min, sec, 0, 0).Unix());
  // Example: a zone at +1 in winter and +2 in summer, with a summer reading of 12:00. The first
  // guess looks up +2 at 12:00Z, 12:00 at +2 is 10:00Z, and that instant also gives +2, so the
  // loop stops. If the offsets still differ after two rounds, as at a clock change, the last one
  // looked up is used.
  for (int i = 0; i < 2; ++i) {
    int32_t at = zone(kvz::Time::FromCivil(year, month, day, hour, min, sec, 0, off).Unix());
    if (at == off) break;
    off = at;
  }
  return kvz::Time::FromCivil(year, month, day, hour, min, sec, 0, off);
}

model::OverviewLoginInfo ParseLastLogin(std::string_view output, const kvz::Time& now, const ZoneOffsetAt& zone) {
  // Without a zone function the offset of now serves for every date, so a login from before a
  // summer-time change is shifted by the difference.
  const int32_t fixed = now.Offset();
  const ZoneOffsetAt in_zone = zone ? zone : ZoneOffsetAt([fixed](int64_t) { return fixed; });
  model::OverviewLoginInfo empty;
  for (const auto& line : Lines(output)) {
    // Only the first line containing "pts" decides: if it is too short or unreadable, the result
    // is empty and later lines are not tried.
    if (line.find("pts") == std::string::npos) continue;
    auto f = Fields(line);
    // Assumed field order: user, terminal, source, weekday, month, day, H:MM. For "root pts/0
    // hostA Mon Mar 4 09:15 still logged in", the terminal is "pts/0", the source is "hostA", and
    // the time is 4 March at 09:15.
    if (f.size() < 7) return empty;
    int month = MonthIndex(f[4]);
    int day = 0, hour = 0, minute = 0;
    auto colon = f[6].find(':');
    if (!IsWeekday(f[3]) || month == 0 || !ParseUint(f[5], 1, 2, day) || colon == std::string::npos ||
        !ParseUint(std::string_view(f[6]).substr(0, colon), 1, 2, hour) ||
        !ParseUint(std::string_view(f[6]).substr(colon + 1), 2, 2, minute) || hour > 23 || minute > 59)
      return empty;
    // The current year is taken from now, shown at the zone offset in force at now.
    int year = now.In(in_zone(now.Unix())).ShownCivil().year;
    auto at = [&](int y) -> std::optional<kvz::Time> {
      // The day is checked against that year's month length, so "Feb 29" read in 2025 fails there
      // and 2024 is tried instead.
      if (day < 1 || day > DaysInMonth(y, month)) return std::nullopt;
      return LocalCivil(y, month, day, hour, minute, 0, in_zone);
    };
    auto t = at(year);
    // The record carries no year: a date after now belongs to last year.
    if (!t || *t > now) t = at(year - 1);
    if (!t) return empty;
    model::OverviewLoginInfo info;
    info.login_time = *t;
    info.login_ip = f[2];
    info.terminal = f[1];
    return info;
  }
  return empty;
}

// Needs at least four lines and skips the first. The idle figure is the last field, and lines
// where it does not parse are skipped. With no usable " all " line the result is 0 usage, not an
// error. An idle of 97.50 gives 2.5.
Result<double> ParseMpstat(std::string_view output) {
  auto lines = Lines(output);
  if (lines.size() < 4) return Error(fmt::format("unexpected mpstat output: {}", output));
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find(" all ") == std::string::npos) continue;
    auto f = Fields(lines[i]);
    if (f.empty()) continue;
    auto idle = parseFloat(f.back());
    if (!idle.ok()) continue;
    return 100 - *idle;
  }
  return 0.0;
}

// The second line is taken as the main memory line, with total and used in fields 1 and 2,
// converted from MiB to KiB. "Mem: 15884 3120 …" gives 16265216 and 3194880.
Result<model::OverviewMemoryInfo> ParseFree(std::string_view output) {
  auto lines = Lines(output);
  if (lines.size() < 2) return Error(fmt::format("unexpected free output: {}", output));
  auto f = Fields(lines[1]);
  if (f.size() < 3) return Error(fmt::format("unexpected free output: {}", output));
  auto total = parseFloat(f[1]);
  if (!total.ok()) return total.error();
  auto used = parseFloat(f[2]);
  if (!used.ok()) return used.error();
  return model::OverviewMemoryInfo{*total * 1024, *used * 1024};
}

Result<model::OverviewDiskRate> ParseIostat(std::string_view output) {
  auto lines = Lines(output);
  // The header is the first line containing "Device"; a header on the very first line is also
  // refused, since a banner line is expected before it.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("Device") != std::string::npos) {
      header = i;
      break;
    }
  if (header == lines.size() || header == 0) return Error("unable to find IO data");
  auto h = Fields(lines[header]);
  // Columns are located by name; if rkB/s or wkB/s is absent, the index stays 0, the device-name
  // column, which then fails parseFloat and returns an error.
  size_t rcol = 0, wcol = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i] == "rkB/s") rcol = i;
    if (h[i] == "wkB/s") wcol = i;
  }
  model::OverviewDiskRate r;
  for (size_t i = header + 1; i < lines.size(); ++i) {
    // Device rows end at the first empty line, so any later report section is ignored.
    if (lines[i].empty()) break;
    auto f = Fields(lines[i]);
    if (f.size() < 6 || rcol >= f.size() || wcol >= f.size()) return Error("unexpected output format");
    auto rv = parseFloat(f[rcol]);
    if (!rv.ok()) return rv.error();
    auto wv = parseFloat(f[wcol]);
    if (!wv.ok()) return wv.error();
    r.read_rate += *rv;
    r.write_rate += *wv;
  }
  return r;
}

// Header lines either lack a colon or contain "|", so they are skipped. After the colon, field 0
// is received bytes and field 8 is transmitted bytes: "eth0: 1500 10 0 0 0 0 0 0 900 …" gives rx
// 1500 and tx 900. A repeated name keeps its last line, and a counter strtoull cannot read becomes
// 0.
Result<std::map<std::string, NetCounters>> ParseProcNetDev(std::string_view text) {
  std::map<std::string, NetCounters> out;
  auto lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    std::string name = Trim(std::string_view(lines[i]).substr(0, colon));
    if (name.empty() || name.find('|') != std::string::npos) continue;
    auto f = Fields(std::string_view(lines[i]).substr(colon + 1));
    if (f.size() < 9) return Error(fmt::format("unexpected /proc/net/dev line: {}", lines[i]));
    NetCounters c;
    char* end = nullptr;
    c.rx = std::strtoull(f[0].c_str(), &end, 10);
    c.tx = std::strtoull(f[8].c_str(), &end, 10);
    out[name] = c;
  }
  return out;
}

model::OverviewNetworkRate NetworkRate(const std::vector<std::string>& interfaces,
                                       const std::map<std::string, NetCounters>& first,
                                       const std::map<std::string, NetCounters>& second) {
  model::OverviewNetworkRate r;
  // An interface missing from a reading counts as zero counters.
  auto get = [](const std::map<std::string, NetCounters>& m, const std::string& n) {
    auto it = m.find(n);
    return it == m.end() ? NetCounters{} : it->second;
  };
  // Example: rx going from 1000 to 129000 is a difference of 128000 bytes, and 128000 × 8 / 1024
  // gives 1000 kbit/s.
  auto diff = [](uint64_t a, uint64_t b) { return b >= a ? static_cast<double>(b - a) : 0.0; };
  for (const auto& name : interfaces) {
    // Loopback is excluded only by the exact name "lo".
    if (name == "lo") continue;
    auto a = get(first, name), b = get(second, name);
    r.receive_rate += diff(a.rx, b.rx) * 8 / 1024;
    r.transmit_rate += diff(a.tx, b.tx) * 8 / 1024;
  }
  return r;
}

// A "model name" line with a second colon is passed over in favour of a later one; no match gives
// an empty string.
std::string ParseCPUModel(std::string_view cpuinfo) {
  for (const auto& line : Lines(cpuinfo)) {
    if (!StartsWith(line, "model name")) continue;
    auto c = line.find(':');
    if (c == std::string::npos || line.find(':', c + 1) != std::string::npos) continue;
    return Trim(std::string_view(line).substr(c + 1));
  }
  return {};
}

std::optional<std::vector<model::OverviewPCIDevice>> parseLSPCIOutput(std::string_view output) {
  // line_re captures the slot (hex digits, colons, dots), then the class up to the first ": ",
  // then the description. bracket_re strips bracketed ids from the class only: "00:1f.2 SATA
  // controller [0106]: …" gives the class "SATA controller".
  static const std::regex line_re(R"(^([0-9A-Fa-f:.]+) (.+?): (.+))");
  static const std::regex bracket_re(R"(\[.*?\])");
  std::optional<std::vector<model::OverviewPCIDevice>> out;
  for (const auto& line : Lines(output)) {
    auto f = Fields(line);
    if (f.empty()) continue;
    model::OverviewPCIDevice d;
    d.slot = f[0];
    std::smatch m;
    if (std::regex_search(line, m, line_re)) {
      d.class_ = Trim(std::regex_replace(m[2].str(), bracket_re, ""));
      d.description = m[3].str();
    } else {
      d.class_ = "Unknown";
      d.description = "Unknown";
    }
    // The optional is engaged only at the first non-blank line, so output without device lines
    // yields nullopt rather than an empty vector.
    if (!out) out.emplace();
    out->push_back(std::move(d));
  }
  return out;
}

// "Speed: 3200 MT/s" gives "3200 MT/s"; "Locator: A:B" gives "A"; a line without a colon gives "".
std::string getValue(std::string_view line) {
  auto c = line.find(':');
  if (c == std::string_view::npos) return {};
  auto rest = line.substr(c + 1);
  auto c2 = rest.find(':');
  return Trim(c2 == std::string_view::npos ? rest : rest.substr(0, c2));
}

std::vector<model::OverviewMemoryModule> ParseMemoryModules(std::string_view output) {
  std::vector<model::OverviewMemoryModule> out;
  size_t start = 0;
  // Blocks are separated by "\n\n"; each block mentioning "Memory Device" becomes one module, and
  // fields it lacks keep their defaults. The last block has no separator after it and ends the
  // loop.
  while (start <= output.size()) {
    auto p = output.find("\n\n", start);
    std::string_view block = output.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
    if (block.find("Memory Device") != std::string_view::npos) {
      model::OverviewMemoryModule m;
      for (const auto& raw : Lines(block)) {
        std::string line = Trim(raw);
        // Prefixes are tested on the trimmed line, so "Bank Locator:" and "Type Detail:" match
        // nothing. "Node" has no colon and matches any line beginning with it. A repeated key
        // overwrites the earlier value.
        if (StartsWith(line, "Locator:")) m.id = getValue(line);
        else if (StartsWith(line, "Node")) m.topology = getValue(line);
        else if (StartsWith(line, "Type:")) m.type = getValue(line);
        else if (StartsWith(line, "Size:")) m.size = getValue(line);
        else if (StartsWith(line, "Status:")) m.status = getValue(line);
        else if (StartsWith(line, "Rank:")) m.rank = getValue(line);
        else if (StartsWith(line, "Speed:")) m.speed = getValue(line);
      }
      out.push_back(std::move(m));
    }
    if (p == std::string_view::npos) break;
    start = p + 2;
  }
  return out;
}

// Wraps the fixed offset in a constant zone function.
Result<kvz::Time> ParseDateOutput(std::string_view output, int32_t offset_seconds) {
  return ParseDateOutput(output, [offset_seconds](int64_t) { return offset_seconds; });
}

Result<kvz::Time> ParseDateOutput(std::string_view output, const ZoneOffsetAt& zone) {
  std::string s = Trim(output);
  int Y, M, D, h, m, sec;
  auto bad = [&] { return Error(fmt::format("parsing time \"{}\" as \"2006-01-02 15:04:05\": cannot parse", s)); };
  // The trimmed text must be exactly "YYYY-MM-DD HH:MM:SS": "2024-03-04 09:15:00\n" passes, while
  // "2024-3-4 9:15:00" fails.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return bad();
  if (!ParseUint(std::string_view(s).substr(0, 4), 4, 4, Y) || !ParseUint(std::string_view(s).substr(5, 2), 2, 2, M) ||
      !ParseUint(std::string_view(s).substr(8, 2), 2, 2, D) || !ParseUint(std::string_view(s).substr(11, 2), 2, 2, h) ||
      !ParseUint(std::string_view(s).substr(14, 2), 2, 2, m) || !ParseUint(std::string_view(s).substr(17, 2), 2, 2, sec))
    return bad();
  // Out-of-range fields are refused, including second 60 and dates such as 30 February, which
  // DaysInMonth catches.
  if (M < 1 || M > 12 || D < 1 || D > DaysInMonth(Y, M) || h > 23 || m > 59 || sec > 59) return bad();
  return LocalCivil(Y, M, D, h, m, sec, zone);
}

// Fixed width with zero padding, so month 3 prints as "03"; this is the text setLinuxSystemTime
// passes to `date -s` under TZ=UTC.
std::string UtcClockText(int64_t unix_seconds) {
  auto c = kvz::Time::FromUnix(unix_seconds).ShownCivil();
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.min, c.sec);
}

Status CheckHostname(std::string_view name) {
  auto bad = [&] { return Error(fmt::format("invalid hostname: \"{}\"", name)); };
  // Empty names and names longer than 64 characters are refused before any label check.
  if (name.empty() || name.size() > 64) return bad();
  // Labels of letters, digits and "-" that neither begin nor end with "-":
  // so the name can never be read as an option either, whatever program
  // it is handed to.
  size_t label = 0;
  // prev starts as '.', so the first character is treated as the start of a label.
  char prev = '.';
  for (char c : name) {
    if (c == '.') {
      // A dot right after another dot, at the start, or after "-" means an empty label or one
      // ending in "-", as in "a..b", ".a" or "a-.b".
      if (label == 0 || prev == '-') return bad();
      label = 0;
      prev = c;
      continue;
    }
    // ASCII only, whatever locale the process runs in.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c == '-' && label > 0);
    if (!ok) return bad();
    ++label;
    prev = c;
  }
  // A trailing dot leaves an empty last label and is refused: "host-1.example" passes, while
  // "host." and "x-" do not.
  if (label == 0 || prev == '-') return bad();
  return {};
}

}  // namespace kvz::overview::service
