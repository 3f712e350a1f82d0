/*
 * Renders bound statements for the statement log and writes one entry per statement. RenderSql
 * replaces each placeholder with its value as rendered by Render, which masks secrets and cuts
 * long strings. CutStatement then caps the whole text. LogStatement decides from the level and the
 * slow threshold whether to log. It builds the entry with FormatEntry and hands it to the
 * configured sink or writes it to stdout.
 */
#include "utils/orm/sql_log.h"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "utils/orm/dialect.h"
#include "utils/quote.h"

namespace kvz::orm {

namespace {
// ANSI terminal escapes that color the parts of an entry.
constexpr const char* kReset = "\033[0m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kYellow = "\033[33m";
constexpr const char* kBlueBold = "\033[34;1m";
constexpr const char* kMagenta = "\033[35m";
constexpr const char* kRedBold = "\033[31;1m";
constexpr const char* kGreen = "\033[32m";
}  // namespace

LogLevel ParseLogMode(std::string_view m) {
  if (m == "silent" || m == "Silent") return LogLevel::Silent;
  if (m == "error" || m == "Error") return LogLevel::Error;
  if (m == "warn" || m == "Warn") return LogLevel::Warn;
  // Any other text, an empty one included, gives Info.
  return LogLevel::Info;
}

static std::string Render(const Value& v, const Dialect& d) {
  // A secret NULL still renders as NULL, so the log shows whether a secret was set.
  if (v.secret && !v.IsNull()) return std::string(kSecretMask);
  return std::visit([&](const auto& x) -> std::string {
    using X = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<X, Null>) return "NULL";
    else if constexpr (std::is_same_v<X, bool>) return x ? "true" : "false";
    else if constexpr (std::is_same_v<X, std::string>) {
      if (x.size() <= kMaxLoggedValue) return d.Literal(x);
      // A long value is cut at a character boundary within kMaxLoggedValue and followed by its
      // full size in bytes.
      return d.Literal(utils::CutAtCharacter(x, kMaxLoggedValue)) + "...[cut, " + std::to_string(x.size()) +
             " bytes]";
    }
    else if constexpr (std::is_same_v<X, Time>) return d.Literal(d.TimeText(x));
    else if constexpr (std::is_same_v<X, double>) return fmt::format("{}", x);
    else return std::to_string(x);
  }, v.v);
}

std::string RenderSql(const std::string& sql, const std::vector<Value>& vals, const Dialect& d) {
  std::string out;
  out.reserve(sql.size() + 16 * vals.size());
  // quote holds the character that opened the current literal; placeholders inside literals are
  // copied unchanged.
  char quote = 0;
  size_t next = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    // Past the limit nothing more is shown: stop building.
    if (out.size() > kMaxLoggedStatement) break;
    char c = sql[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') { quote = c; out += c; continue; }
    // SQLite statements mark values with a plain "?", in order.
    if (c == '?' && d.kind() == Kind::Sqlite) {
      // A "?" past the last value stays "?".
      out += next < vals.size() ? Render(vals[next], d) : std::string("?");
      ++next;
      continue;
    }
    // Other dialects use ":pN" with N counting from zero, so ":p12" takes vals[12]; the digit loop
    // leaves i on the last digit.
    if (c == ':' && i + 2 < sql.size() && sql[i + 1] == 'p' && sql[i + 2] >= '0' && sql[i + 2] <= '9') {
      size_t j = i + 2;
      size_t n = 0;
      while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') n = n * 10 + static_cast<size_t>(sql[j++] - '0');
      out += n < vals.size() ? Render(vals[n], d) : std::string("?");
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

std::string CutStatement(std::string_view rendered) {
  if (rendered.size() <= kMaxLoggedStatement) return std::string(rendered);
  std::string out(utils::CutAtCharacter(rendered, kMaxLoggedStatement));
  out += kStatementCutMarker;
  return out;
}

std::string FormatEntry(std::string_view stamp, const std::string& sql, std::chrono::nanoseconds elapsed,
                        int64_t rows, const Error* err, bool slow, std::chrono::nanoseconds slow_mark) {
  double ms = static_cast<double>(elapsed.count()) / 1e6;
  // A negative row count prints as "-".
  std::string r = rows < 0 ? "-" : std::to_string(rows);
  // Each entry starts with "\r\n" and the time stamp. Error entries put the cut error text first
  // in bold red, and slow ones a banner with the threshold in whole milliseconds.
  std::string head = fmt::format("\r\n{} ", stamp);
  if (err) {
    return head + fmt::format("{}{}{}\n{}[{:.3f}ms] {}[rows:{}]{} {}", kRedBold,
                              utils::CutForLog(err->text(), kMaxLoggedStatement), kReset, kYellow, ms, kBlueBold, r,
                              kReset, sql);
  }
  if (slow) {
    auto mark = std::chrono::duration_cast<std::chrono::milliseconds>(slow_mark).count();
    return head + fmt::format("{}SLOW SQL >= {}ms{}\n{}[{:.3f}ms] {}[rows:{}]{} {}{}", kRed, mark, kReset, kRedBold,
                              ms, kYellow, r, kMagenta, sql, kReset);
  }
  return head + fmt::format("{}[{:.3f}ms] {}[rows:{}]{} {}{}{}", kYellow, ms, kBlueBold, r, kReset, kGreen, sql,
                            kReset);
}

void LogStatement(const LogConfig& cfg, const std::string& rendered, std::chrono::nanoseconds elapsed, int64_t rows,
                  const Error* err) {
  if (cfg.level == LogLevel::Silent) return;
  // A zero or negative threshold turns slow detection off.
  bool slow = cfg.slow.count() > 0 && elapsed >= cfg.slow;
  // Errors show at Error level and above, slow statements at Warn and above, and the rest only at
  // Info; this relies on the enum order of the levels.
  if (err) {
    if (cfg.level < LogLevel::Error) return;
  } else if (slow) {
    if (cfg.level < LogLevel::Warn) return;
  } else if (cfg.level < LogLevel::Info) {
    return;
  }
  std::string stamp = Time::Now().Format("%Y/%m/%d %H:%M:%S");
  // An error entry never gets the slow banner.
  std::string entry = FormatEntry(stamp, CutStatement(rendered), elapsed, rows, err, slow && !err, cfg.slow);
  if (cfg.sink) {
    // A sink gets the entry without a trailing newline.
    cfg.sink(entry);
    return;
  }
  // The static mutex keeps entries from different threads from interleaving on stdout.
  static std::mutex mu;
  std::lock_guard<std::mutex> lk(mu);
  entry += '\n';
  std::fwrite(entry.data(), 1, entry.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kvz::orm
