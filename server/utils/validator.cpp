/*
 * Validates request fields against named rule lists held in a process-wide registry. A rule is
 * "notEmpty", "regexp=<pattern>" or a comparison such as "ge=3", checked against a Probe
 * describing one field's value. ApplyRules walks a field's rules in order and returns the first
 * failure. Comparisons parse their argument as an integer or a float depending on the probe's
 * kind, and patterns are compiled with RE2 on each check. RegisterRule adds a named table under a
 * mutex and refuses duplicate names, and CustomizeMap copies the whole registry under the same
 * mutex.
 */
#include "utils/validator.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <re2/re2.h>

namespace kvz::utils {

// Builds a comparison rule string, e.g. Ge("1") gives "ge=1".
std::string Ge(std::string_view arg) { return "ge=" + std::string(arg); }

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Rules>& Registry() {
  // Seeded on first use, so the three start-up tables are there before any
  // caller can register.
  static std::map<std::string, Rules> map = {
      {"PageVerify", Rules{{"Page", {"notEmpty"}}, {"PageSize", {"notEmpty"}}}},
      {"IdVerify", Rules{{"Id", {"notEmpty"}}}},
      {"AuthorityIdVerify", Rules{{"AuthorityId", {"notEmpty"}}}},
  };
  return map;
}

// Decimal signed 64-bit integer, an optional sign, nothing else.
std::optional<int64_t> ParseInt(std::string_view s) {
  // from_chars takes no leading '+', so one '+' is dropped here; "+" alone and "++5" are then
  // rejected by the next check.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Any trailing text, as in "5x", rejects the argument, and a value outside the int64 range fails
  // through ec.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseFloat(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

template <class A>
bool CompareBy(std::string_view op, A a, A b) {
  if (op == "lt") return a < b;
  if (op == "le") return a <= b;
  if (op == "eq") return a == b;
  if (op == "ne") return a != b;
  if (op == "ge") return a >= b;
  if (op == "gt") return a > b;
  // Unknown operators compare false; ApplyRules reaches this only after IsComparison has accepted
  // the operator.
  return false;
}

bool IsComparison(std::string_view op) {
  return op == "lt" || op == "le" || op == "eq" || op == "ne" || op == "ge" || op == "gt";
}

bool CompareCheck(std::string_view op, std::string_view arg, const detail::Probe& p) {
  using K = detail::Probe::Kind;
  // Signed and count probes compare the int64 in p.s, unsigned probes compare p.u, float probes
  // compare p.f, and kOther fails every comparison.
  switch (p.kind) {
    case K::kSigned:
    case K::kCount: {
      auto n = ParseInt(arg);
      return n && CompareBy<int64_t>(op, p.s, *n);
    }
    case K::kUnsigned: {
      // A negative argument wraps, as a signed number read into an unsigned one.
      auto n = ParseInt(arg);
      // For example, "ge=-1" becomes ge 18446744073709551615, so only the largest unsigned value
      // passes.
      return n && CompareBy<uint64_t>(op, p.u, static_cast<uint64_t>(*n));
    }
    case K::kFloat: {
      auto n = ParseFloat(arg);
      return n && CompareBy<double>(op, p.f, *n);
    }
    case K::kOther:
      return false;
  }
  return false;
}

bool PatternCheck(std::string_view pattern, const detail::Probe& p) {
  // A probe with no text fails every pattern.
  if (!p.text) return false;
  // The same syntax as the peers' patterns, and linear in the input, which
  // is request data.
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), RE2::Quiet);
  if (!re.ok()) {
    // Rule tables are fixed; a bad pattern is the table author's fault.
    throw std::logic_error("bad pattern in rule table: " + std::string(pattern) + ": " + re.error());
  }
  // PartialMatch accepts a match anywhere in the text unless the pattern anchors itself with ^ and
  // $.
  return RE2::PartialMatch(*p.text, re);
}

}  // namespace

Status RegisterRule(const std::string& name, Rules rules) {
  std::lock_guard lock(RegistryMutex());
  auto& map = Registry();
  // A duplicate name leaves the existing table unchanged and returns an error.
  if (map.count(name)) return Error(name + "已注册,无法重复注册");
  map.emplace(name, std::move(rules));
  return Ok();
}

std::map<std::string, Rules> CustomizeMap() {
  std::lock_guard lock(RegistryMutex());
  // Returning a copy lets callers read the tables after the lock is released, while later
  // registrations go on.
  return Registry();
}

namespace detail {

int64_t CountCodePoints(std::string_view s) {
  int64_t n = 0;
  std::size_t i = 0;
  // cont(k) is true when byte k exists and has the continuation form 10xxxxxx.
  auto cont = [&](std::size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    // Counts one per well-formed sequence; a byte that cannot start one counts alone and scanning
    // resumes at the next byte. For example, C3 A9 counts 1, while a lone A9 also counts 1.
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      // E0 followed by a byte below A0 is overlong, and ED followed by A0 or above encodes a
      // surrogate; both fall back to length 1.
      bool overlong = c == 0xE0 && c1 < 0xA0;
      bool surrogate = c == 0xED && c1 >= 0xA0;
      if (!overlong && !surrogate) len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      bool overlong = c == 0xF0 && c1 < 0x90;
      // F4 followed by 90 or above would exceed U+10FFFF.
      bool too_big = c == 0xF4 && c1 >= 0x90;
      if (!overlong && !too_big) len = 4;
    }
    i += len;
    ++n;
  }
  return n;
}

Status ApplyRules(std::string_view field, const std::vector<std::string>& rules, const Probe& p) {
  for (const std::string& rule : rules) {
    if (rule == "notEmpty") {
      if (p.blank) return Error(std::string(field) + "值不能为空");
      continue;
    }
    std::string_view r = rule;
    std::size_t eq = r.find('=');
    // With no '=', op is the whole rule and arg stays empty.
    std::string_view op = r.substr(0, eq);
    // The argument runs from the first "=" to the next one.
    std::string_view arg;
    bool has_arg = eq != std::string_view::npos;
    if (has_arg) {
      arg = r.substr(eq + 1);
      arg = arg.substr(0, arg.find('='));
    }
    if (op == "regexp") {
      // A "regexp" rule with no '=' fails as if the pattern did not match.
      if (!has_arg || !PatternCheck(arg, p)) return Error(std::string(field) + "格式校验不通过");
    } else if (IsComparison(op)) {
      if (!CompareCheck(op, arg, p))
        return Error(std::string(field) + "长度或值不在合法范围," + rule);
    }
  }
  return Ok();
}

}  // namespace detail
}  // namespace kvz::utils
