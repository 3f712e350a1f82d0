#include "middleware/load_tls.h"

#include <cstdio>

namespace kvz::middleware {

namespace {

// Characters of a registered name or an IPv4 address (RFC 3986 reg-name,
// without the percent form and the sub-delimiters that have no place in a
// host name).
bool HostChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
         ch == '.' || ch == '_' || ch == '~';
}

bool AllDigits(std::string_view s) {
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// This server listens on plain HTTP only; a connection that is TLS end to
// end would be marked by the listener, and none is.
bool CameOverTls(const http::Context&) { return false; }

}  // namespace

std::optional<std::string> HostWithoutPort(std::string_view h) {
  if (h.empty()) return std::nullopt;
  std::string_view host = h, port;
  if (h.front() == '[') {
    size_t close = h.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = h.substr(0, close + 1);
    std::string_view rest = h.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
    for (char ch : host.substr(1, host.size() - 2))
      if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') || ch == ':' ||
            ch == '.'))
        return std::nullopt;
    if (host.size() < 3) return std::nullopt;
  } else {
    size_t colon = h.find(':');
    if (colon != std::string_view::npos) {
      host = h.substr(0, colon);
      port = h.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (char ch : host)
      if (!HostChar(ch)) return std::nullopt;
  }
  if (!AllDigits(port)) return std::nullopt;
  return std::string(host);
}

void LoadTlsHandle(http::Context& c) {
  if (CameOverTls(c)) return c.Next();
  // The Location is built from the request's own Host; a header that is no
  // host name cannot be sent back in a header.
  auto host = HostWithoutPort(c.GetHeader("Host"));
  if (!host) {
    c.String(400, "invalid host");
    return c.Abort();
  }
  std::string target = c.Req().target;
  if (target.empty() || target.front() != '/') {
    // An absolute-form target: keep only the path and query.
    target = c.Path();
    if (!c.Req().raw_query.empty()) target += "?" + c.Req().raw_query;
  }
  std::printf("redirecting to HTTPS\n");
  std::fflush(stdout);
  c.Header("Location", "https://" + *host + ":443" + target);
  c.AbortWithStatus(301);
}

http::HandlerFunc LoadTls() { return LoadTlsHandle; }

}  // namespace kvz::middleware
