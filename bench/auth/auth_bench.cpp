// Requests per second of a trivial route behind the token check and the
// access policy (100 policy rules loaded) against /health, in one run on
// loopback. Run by hand: auth_bench [seconds] [connections].
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/http/engine.h"
#include "core/http/server.h"
#include "global/config.h"
#include "middleware/casbin_rbac.h"
#include "middleware/jwt.h"
#include "service/system/sys_casbin.h"
#include "utils/jwt.h"

using namespace kvz;

namespace {

// One keep-alive connection sending the same request until the deadline;
// answers the number of complete responses.
long Hammer(uint16_t port, const std::string& request, std::chrono::steady_clock::time_point until) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return 0;
  }
  int one = 1;
  // Disables Nagle's algorithm so each small request is sent at once instead of waiting to be
  // merged with later data, which would add delay to every round trip.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  long done = 0;
  std::string buf;
  char chunk[16384];
  // The deadline is checked only between requests, so a response already in flight when time runs
  // out is still read and counted.
  while (std::chrono::steady_clock::now() < until) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
    // Read one response: headers, then Content-Length bytes.
    buf.clear();
    // npos means the end of the headers has not been seen yet. Once set, need is the whole
    // response length: header bytes, the 4-byte blank line, then the body. For example, headers
    // ending at offset 100 with Content-Length 30 give need = 134.
    size_t need = std::string::npos;
    for (;;) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      // A closed or failed connection ends this worker and returns the count so far; the partly
      // read response is not counted.
      if (n <= 0) goto out;
      buf.append(chunk, static_cast<size_t>(n));
      size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (need == std::string::npos) {
        size_t cl = buf.find("Content-Length: ");
        // Falls back to the lowercase header name; if neither is present the body is taken as
        // empty. The 16 on the next line is the length of "Content-Length: ".
        if (cl == std::string::npos) cl = buf.find("content-length: ");
        size_t len = cl == std::string::npos ? 0 : std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
        need = end + 4 + len;
      }
      // Only one request is in flight per connection, so reading stops once need bytes have
      // arrived and buf is cleared before the next send.
      if (buf.size() >= need) break;
    }
    ++done;
  }
out:
  close(fd);
  return done;
}

// Every thread shares one deadline taken before any of them starts. The rate is total responses
// over all connections divided by the nominal seconds, not by the measured time.
double Rate(uint16_t port, const std::string& request, int seconds, int conns) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> ts;
  std::atomic<long> total{0};
  // The lambda captures locals by reference. They stay alive because every thread is joined on the
  // next line before Rate returns.
  for (int i = 0; i < conns; ++i) ts.emplace_back([&] { total += Hammer(port, request, until); });
  for (auto& t : ts) t.join();
  return static_cast<double>(total) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults are 5 seconds per measurement and 32 concurrent connections.
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  int conns = argc > 2 ? std::atoi(argv[2]) : 32;

  // The JWT settings are changed before utils::NewJWT creates the token further down, so the token
  // is built from these values.
  global::ChangeConfig([](config::Server& s) {
    s.JWT.SigningKey = "bench-key";
    s.JWT.ExpiresTime = "7d";
    s.JWT.BufferTime = "1d";
    s.JWT.Issuer = "KVZ";
    s.System.RouterPrefix = "/api";
  });
  // 100 rules of the administrator role; the benchmarked route is the last.
  auto e = std::make_shared<utils::casbin::Enforcer>(nullptr);
  std::vector<std::vector<std::string>> rules;
  // Subject "888" equals the AuthorityId put into the token below. The 99 filler rules use POST on
  // parameterised paths, so none of them matches the benchmarked GET.
  for (int i = 0; i < 99; ++i) rules.push_back({"888", "/module" + std::to_string(i) + "/:id", "POST"});
  rules.push_back({"888", "/bench/private", "GET"});
  (void)e->AddPolicies(rules);
  system::SetCasbinForTest(e);

  http::Engine engine;
  engine.GET("/api/health", [](http::Context& c) { c.JSONText(200, "\"ok\""); });
  // Routes in this group run JWTAuth and then CasbinHandler before their handler. /api/health is
  // registered on the engine directly and passes through neither, which makes it the baseline.
  http::RouterGroup* priv = engine.Group("/api", {middleware::JWTAuth(), middleware::CasbinHandler()});
  priv->GET("/bench/private", [](http::Context& c) { c.JSONText(200, R"({"code":0,"data":{},"msg":"ok"})"); });

  http::ServerSettings st;
  // Port 0 lets the kernel choose a free port; server.Port() reads the chosen port after Listen.
  st.addr = "127.0.0.1:0";
  st.handle_signals = false;
  http::Server server(st, &engine);
  if (auto s = server.Listen(); !s) {
    std::fprintf(stderr, "listen: %s\n", s.error().text().c_str());
    return 1;
  }
  // Serve blocks, so it runs on its own thread; Shutdown at the end makes it return so the join
  // can finish.
  std::thread serving([&] { (void)server.Serve(); });
  uint16_t port = server.Port();

  auto j = utils::NewJWT();
  request::BaseClaims who;
  who.Username = "admin";
  who.AuthorityId = 888;
  std::string token = j.CreateToken(j.CreateClaims(who)).value();
  std::string health = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The same signed token is reused for every request, so each request runs the full token check
  // and policy lookup.
  std::string priv_req = "GET /api/bench/private HTTP/1.1\r\nHost: 127.0.0.1\r\nx-token: " + token + "\r\n\r\n";

  (void)Rate(port, health, 1, conns);  // warm-up
  double h = Rate(port, health, seconds, conns);
  double p = Rate(port, priv_req, seconds, conns);
  std::printf("connections %d, %d s each\n", conns, seconds);
  std::printf("/health                    %10.0f req/s\n", h);
  std::printf("private (token + policy)   %10.0f req/s\n", p);
  // Guards against a health rate of zero so the ratio never divides by zero.
  std::printf("ratio private / health     %10.2f (goal >= 0.70)\n", h > 0 ? p / h : 0.0);
  server.Shutdown();
  serving.join();
  return 0;
}
