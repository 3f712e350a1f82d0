#include "utils/orm/connect.h"

#include <cctype>
#include <vector>

#include "utils/quote.h"

namespace kvz::orm {

namespace {

// Splits "a=1&b=2" (or space-separated) options into pairs.
std::vector<std::pair<std::string, std::string>> SplitOptions(std::string_view s, char sep) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(sep, pos);
    if (end == std::string_view::npos) end = s.size();
    std::string_view item = s.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) out.emplace_back(std::string(item), "");
    else out.emplace_back(std::string(item.substr(0, eq)), utils::PercentDecode(item.substr(eq + 1)));
  }
  return out;
}

// libpq keyword/value text into pairs (values bare or single-quoted).
Result<std::vector<std::pair<std::string, std::string>>> ParseLibpq(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  auto ws = [&] { while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i; };
  for (;;) {
    ws();
    if (i >= s.size()) break;
    std::string key;
    while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) key += s[i++];
    ws();
    if (i >= s.size() || s[i] != '=') return Error("invalid connection text: missing \"=\" after \"" + key + "\"");
    ++i;
    ws();
    std::string val;
    if (i < s.size() && s[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        if (c == '\\' && i < s.size()) { val += s[i++]; continue; }
        if (c == '\'') { closed = true; break; }
        val += c;
      }
      if (!closed) return Error("invalid connection text: unterminated quoted value");
    } else {
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
        char c = s[i++];
        if (c == '\\' && i < s.size()) { val += s[i++]; continue; }
        val += c;
      }
    }
    out.emplace_back(std::move(key), std::move(val));
  }
  return out;
}

}  // namespace

std::string OdbcQuote(std::string_view v) {
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

Result<MysqlParams> ParseMysqlDsn(std::string_view dsn) {
  MysqlParams p;
  // The encoded values hold no "@", "(", ")", "/" or "?" of their own.
  auto at = dsn.find("@tcp(");
  if (at == std::string_view::npos) return Error("invalid connection text: missing \"@tcp(\"");
  std::string_view cred = dsn.substr(0, at);
  auto colon = cred.find(':');
  p.user = utils::PercentDecode(cred.substr(0, colon));
  if (colon != std::string_view::npos) p.password = utils::PercentDecode(cred.substr(colon + 1));
  auto close = dsn.find(')', at);
  if (close == std::string_view::npos) return Error("invalid connection text: missing \")\"");
  std::string_view addr = dsn.substr(at + 5, close - at - 5);
  auto pc = addr.rfind(':');
  p.host = utils::PercentDecode(addr.substr(0, pc));
  if (pc != std::string_view::npos) p.port = utils::PercentDecode(addr.substr(pc + 1));
  std::string_view rest = dsn.substr(close + 1);
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  auto q = rest.find('?');
  p.db = utils::PercentDecode(rest.substr(0, q));
  if (q != std::string_view::npos) p.options = std::string(rest.substr(q + 1));
  return p;
}

Result<std::string> DriverText(Kind kind, std::string_view dsn) {
  switch (kind) {
    case Kind::Mysql: {
      auto p = ParseMysqlDsn(dsn);
      if (!p.ok()) return p.error();
      std::string t = "host=" + utils::QuoteKeywordValue(p->host) + " user=" + utils::QuoteKeywordValue(p->user) +
                      " password=" + utils::QuoteKeywordValue(p->password);
      if (!p->db.empty()) t += " db=" + utils::QuoteKeywordValue(p->db);
      if (!p->port.empty()) {
        for (char c : p->port)
          if (!std::isdigit(static_cast<unsigned char>(c))) return Error("invalid port \"" + p->port + "\"");
        t += " port=" + p->port;
      }
      bool charset = false;
      // The driver options the MySQL client understands; the others
      // (parseTime, loc, ...) describe what this layer does anyway.
      for (const auto& [k, v] : SplitOptions(p->options, '&')) {
        if (k == "charset") {
          // "utf8mb4,utf8": the first is used.
          t += " charset=" + utils::QuoteKeywordValue(v.substr(0, v.find(',')));
          charset = true;
        } else if (k == "sslca" || k == "sslcert" || k == "sslkey" || k == "connect_timeout" ||
                   k == "read_timeout" || k == "write_timeout" || k == "local_infile") {
          t += " " + k + "=" + utils::QuoteKeywordValue(v);
        } else if (k == "timeout") {
          std::string n;
          for (char c : v) if (std::isdigit(static_cast<unsigned char>(c))) n += c; else break;
          if (!n.empty()) t += " connect_timeout=" + n;
        }
      }
      if (!charset) t += " charset=utf8mb4";
      return t;
    }
    case Kind::Postgres: {
      auto pairs = ParseLibpq(dsn);
      if (!pairs.ok()) return pairs.error();
      std::string t, runtime;
      for (const auto& [k, v] : *pairs) {
        std::string lk;
        for (char c : k) lk += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lk == "timezone") {
          // A server setting, not a libpq keyword: passed as a run-time option.
          std::string safe;
          for (char c : v)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '+' || c == '-') safe += c;
          runtime += "-c TimeZone=" + safe;
          continue;
        }
        if (!t.empty()) t += ' ';
        t += k + "=" + utils::QuoteKeywordValue(v);
      }
      if (!runtime.empty()) t += " options=" + utils::QuoteKeywordValue(runtime);
      return t;
    }
    case Kind::Mssql: {
      std::string_view s = dsn;
      if (s.substr(0, 12) != "sqlserver://") return Error("invalid connection text: not a sqlserver:// address");
      s.remove_prefix(12);
      auto at = s.find('@');
      std::string user, pass;
      if (at != std::string_view::npos) {
        std::string_view cred = s.substr(0, at);
        auto c = cred.find(':');
        user = utils::PercentDecode(cred.substr(0, c));
        if (c != std::string_view::npos) pass = utils::PercentDecode(cred.substr(c + 1));
        s.remove_prefix(at + 1);
      }
      auto q = s.find('?');
      std::string_view addr = s.substr(0, q);
      auto pc = addr.rfind(':');
      std::string host = utils::PercentDecode(addr.substr(0, pc));
      std::string port = pc == std::string_view::npos ? "1433" : utils::PercentDecode(addr.substr(pc + 1));
      std::string db;
      if (q != std::string_view::npos)
        for (const auto& [k, v] : SplitOptions(s.substr(q + 1), '&'))
          if (k == "database") db = v;
      for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return Error("invalid port \"" + port + "\"");
      return "DRIVER={FreeTDS};SERVER=" + OdbcQuote(host) + ";PORT=" + port + ";DATABASE=" + OdbcQuote(db) +
             ";UID=" + OdbcQuote(user) + ";PWD=" + OdbcQuote(pass) + ";TDS_Version=7.4;ClientCharset=UTF-8";
    }
    case Kind::Sqlite: {
      std::string path(dsn);
      if (path.find('=') == std::string::npos) return path;
      if (path.find('"') != std::string::npos)
        return Error("sqlite: a database path holding both \"=\" and a double quote is not supported");
      return "db=\"" + path + "\"";
    }
  }
  return Error("unknown database kind");
}

Result<DB> OpenDsn(Kind kind, std::string_view dsn, Options opts) {
  auto t = DriverText(kind, dsn);
  if (!t.ok()) return t.error();
  return DB::Open(kind, *t, std::move(opts));
}

}  // namespace kvz::orm
