/*
 * In-process tests of the HTTP server. Each fixture test runs a Server on a kernel-chosen loopback
 * port with the fixture's engine and drives it through RawConn using hand-written bytes. SetUp
 * builds a temporary tree with a file outside the static root, and it registers routes that echo,
 * sleep, throw, report the peer, serve the tree and count hits. Start runs Serve on a background
 * thread, and TearDown calls Shutdown and joins that thread. The last test instead starts the demo
 * server under taskset to count its threads.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/http/engine.h"
#include "core/http/server.h"
#include "core/http/tests/http_client.h"
#include "utils/cpus.h"

namespace kvz::http {
namespace {

using testing::GetOnce;
using testing::RawConn;
namespace fs = std::filesystem;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvz_http_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // secret.txt lies in dir_, outside the root served under /zh, so any reply containing its text
    // means a path escaped the root.
    fs::create_directories(dir_ / "root" / "sub");
    std::ofstream(dir_ / "secret.txt") << "TOP SECRET";
    std::ofstream(dir_ / "root" / "index.html") << "<h1>index</h1>";
    std::ofstream(dir_ / "root" / "sub" / "a.txt") << "inside";
    // The symlink and its target are both inside the root; StaticTreeNeverServesOutsideItsRoot
    // expects it to be served.
    fs::create_symlink(dir_ / "root" / "sub" / "a.txt", dir_ / "root" / "link.txt");

    // Recovery is first in the chain; the throw tests expect a 500 answer rather than a dropped
    // connection.
    engine_.Use(Recovery());
    engine_.GET("/health", [](Context& c) { c.JSONText(200, "\"ok\""); });
    engine_.GET("/throw", [](Context&) { throw std::runtime_error("handler failed"); });
    engine_.GET("/throw-inline", NonBlocking([](Context&) { throw std::runtime_error("handler failed"); }));
    engine_.GET("/inline", NonBlocking([](Context& c) { c.JSONText(200, "\"inline\""); }));
    engine_.GET("/sleep", [](Context& c) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(c.Query("ms").c_str())));
      c.String(200, "slept");
    });
    engine_.POST("/echo", [](Context& c) { c.String(200, c.Body()); });
    engine_.GET("/peer", [](Context& c) { c.String(200, c.ClientIP()); });
    engine_.Static("/zh", (dir_ / "root").string());
    // A hit here means bytes after a refused request were parsed as a request of their own.
    engine_.GET("/smuggled", [this](Context& c) {
      ++smuggled_;
      c.String(200, "smuggled");
    });
    engine_.Group("/roomy")->SetBodyLimit(10000).POST("/echo", [](Context& c) { c.String(200, c.Body()); });
    // A group like the private upload routes: a larger limit behind a
    // check that needs only the header.
    RouterGroup* gated = engine_.Group("/gated");
    gated->SetBodyLimit(10000);
    // The third argument is a check run on the header alone: ALargeBodyWaitsForTheHeaderCheck
    // shows it decides before a large body is read. The middleware runs the same PassCheck again
    // once the full request is in.
    gated->Use(NonBlocking(
        [this](Context& c) {
          ++gate_runs_;
          if (PassCheck(c)) c.Next();
        },
        nullptr, [](Context& c) { return PassCheck(c); }));
    gated->POST("/echo", [this](Context& c) {
      ++gated_handled_;
      c.String(200, c.Body());
    });
  }

  static bool PassCheck(Context& c) {
    if (c.GetHeader("x-pass") == "yes") return true;
    // A refusal is a 200 with a JSON error body, so the tests compare later refusals against this
    // reply rather than against a fixed status.
    c.JSONText(200, "{\"code\":7,\"msg\":\"no pass: " + c.GetHeader("x-pass") + "\"}");
    c.Abort();
    return false;
  }

  void Start(ServerSettings s = {}) {
    // Port 0 lets the kernel pick a free port, which is read back through Port(). Signal handling
    // stays off because the server runs inside the test process.
    s.addr = "127.0.0.1:0";
    s.handle_signals = false;
    server_ = std::make_unique<Server>(s, &engine_);
    ASSERT_TRUE(server_->Listen().ok());
    port_ = server_->Port();
    // Serve blocks until Shutdown. Its error text is kept so GracefulStopLetsAnOpenRequestFinish
    // can compare it with kServerClosed.
    thread_ = std::thread([this] { result_ = server_->Serve().error().text(); });
  }

  void TearDown() override {
    if (server_) {
      // Shutdown must come before join, since Serve returns only after it.
      server_->Shutdown();
      thread_.join();
    }
    fs::remove_all(dir_);
  }

  fs::path dir_;
  Engine engine_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::string result_;
  uint16_t port_ = 0;
  std::atomic<int> smuggled_{0};
  std::atomic<int> gate_runs_{0};
  std::atomic<int> gated_handled_{0};
};

TEST_F(ServerTest, AnswersHealthWithKeepAlive) {
  Start();
  RawConn c(port_);
  for (int i = 0; i < 3; ++i) {
    auto r = c.Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"ok\"");
    EXPECT_FALSE(r->close);
  }
  auto peer = c.Get("/peer");
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->body, "127.0.0.1");
  auto missing = c.Get("/missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found");
}

TEST_F(ServerTest, RefusesOversizedHeadersWith431AndKeepsServing) {
  Start();
  {
    RawConn c(port_);
    std::string req = "GET /health HTTP/1.1\r\nHost: t\r\n";
    // There are 40 headers of about 30 kB each, some 1.2 MB in all; the second case is a single 70
    // KiB header line.
    for (int i = 0; i < 40; ++i) req += "X-Fill-" + std::to_string(i) + ": " + std::string(30000, 'a') + "\r\n";
    req += "\r\n";
    c.Send(req);
    auto r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);
  }
  {
    RawConn c(port_);
    c.Send("GET /health HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(70 * 1024, 'b') + "\r\n\r\n");
    auto r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);
  }
  auto ok = GetOnce(port_, "/health");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerTest, CutsAClientThatSendsItsHeaderTooSlowly) {
  ServerSettings s;
  // The header is left unfinished, so the connection must be closed by the 300 ms timeout; the
  // test allows up to 2 s.
  s.read_header_timeout = std::chrono::milliseconds(300);
  Start(s);
  RawConn slow(port_);
  slow.Send("GET /health HTTP/1.1\r\nHo");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow.WaitClosed(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  auto ok = GetOnce(port_, "/health");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerTest, WriteTimeoutCountsTheHandlerTime) {
  ServerSettings s;
  s.write_timeout = std::chrono::milliseconds(200);
  Start(s);
  RawConn c(port_);
  c.Send("GET /sleep?ms=500 HTTP/1.1\r\nHost: t\r\n\r\n");
  // The 500 ms handler outlasts the 200 ms write timeout, so no reply arrives within 2 s; the next
  // request shows the server carries on.
  EXPECT_FALSE(c.Read(2000));
  auto ok = GetOnce(port_, "/sleep?ms=10");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "slept");
}

TEST_F(ServerTest, AThrowingHandlerGives500AndTheServerGoesOn) {
  Start();
  RawConn c(port_);
  auto r = c.Get("/throw");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  // The same on the I/O thread, and the connection's next request starts
  // from a clean context.
  r = c.Get("/throw-inline");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  r = c.Get("/inline");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "\"inline\"");
  auto ok = c.Get("/health");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerTest, ASleepingHandlerDoesNotDelayHealth) {
  Start();
  std::vector<std::thread> sleepers;
  std::atomic<int> slept{0};
  for (int i = 0; i < 8; ++i)
    sleepers.emplace_back([&] {
      // Eight handlers sleep 1.5 s at once, and /health must still answer within 300 ms while they
      // run.
      auto r = GetOnce(port_, "/sleep?ms=1500");
      if (r && r->body == "slept") ++slept;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  auto ok = GetOnce(port_, "/health");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_LT(took, std::chrono::milliseconds(300));
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(slept, 8);
}

TEST_F(ServerTest, ReadsBodiesWithExpectContinueAndRefusesTooLargeOnes) {
  ServerSettings s;
  s.body_limit = 1000;
  Start(s);
  RawConn c(port_);
  c.Send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  // The pause lets the server see the header alone and send 100 Continue, which Read then skips.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.Send("hello");
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "hello");
  c.Send("POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "abcde");

  RawConn big(port_);
  // Content-Length 5000 exceeds the 1000-byte limit, so the refusal comes from the header alone;
  // no body is ever sent.
  big.Send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n");
  auto refused = big.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_NE(refused->body.find("1000 bytes"), std::string::npos);
}

// A framing that a proxy in front could read otherwise than we do is
// refused and the connection closed, so the bytes after the header are
// never taken for a request of their own.
TEST_F(ServerTest, RefusesAmbiguousFramingAndClosesTheConnection) {
  Start();
  // This request is sent right after each bad request; if it were parsed, it would hit /smuggled
  // and raise smuggled_.
  const std::string next = "GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n";
  // For chunked cases, "0\r\n\r\n" ends an empty chunked body, so a reader that took the chunked
  // framing would see next as a fresh request.
  const std::string chunked_next = "0\r\n\r\n" + next;
  struct Case { const char* name; std::string request; };
  const Case cases[] = {
      {"gzip", "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n" + next},
      {"identity", "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity\r\n\r\n" + next},
      {"xchunked", "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: xchunked\r\n\r\n" + next},
      {"chunked, identity",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + next},
      {"gzip, chunked", "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunked_next},
      {"repeated chunked",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_next},
      {"identity then chunked",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_next},
      {"chunked and length",
       "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_next},
      {"length and chunked",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + chunked_next},
      {"two lengths", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\nContent-Length: 36\r\n\r\n" + next},
      {"no host", "POST /echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n" + next},
      {"two hosts", "GET /health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + next},
      {"chunked on 1.0 without host", "POST /echo HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n" + next},
  };
  for (const auto& k : cases) {
    RawConn c(port_);
    ASSERT_TRUE(c.Send(k.request)) << k.name;
    auto r = c.Read();
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, 400) << k.name;
    EXPECT_TRUE(r->close) << k.name;
    // A 500 ms wait finds nothing more, so the trailing request got no answer.
    EXPECT_FALSE(c.Read(500)) << k.name;  // nothing more: the connection is closed
  }
  EXPECT_EQ(smuggled_, 0);

  // What stays allowed: chunked alone in any letter case, and HTTP/1.0
  // without a Host.
  RawConn ok(port_);
  // "Chunked" with a capital C must still be accepted as chunked framing.
  ok.Send("POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  auto r = ok.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "abc");
  RawConn old(port_);
  old.Send("GET /health HTTP/1.0\r\n\r\n");
  auto h = old.Read();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 200);
}

TEST_F(ServerTest, BodyLimitFollowsTheRouteGroup) {
  ServerSettings s;
  s.body_limit = 1000;
  Start(s);
  std::string body(5000, 'x');
  RawConn roomy(port_);
  roomy.Send("POST /roomy/echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n" + body);
  auto r = roomy.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), 5000u);
  // Beyond the group's own limit: refused before the body is sent.
  RawConn over(port_);
  over.Send("POST /roomy/echo HTTP/1.1\r\nHost: t\r\nContent-Length: 20000\r\n\r\n");
  r = over.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_NE(r->body.find("10000 bytes"), std::string::npos);
  // A chunked body is counted as it comes.
  RawConn chunked(port_);
  // 0x7d0 is 2000 bytes in one chunk, over the default 1000 for /echo, so the limit must be
  // applied to chunk sizes as they arrive.
  chunked.Send("POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" +
               std::string(2000, 'y') + "\r\n0\r\n\r\n");
  r = chunked.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  // Unknown routes have the default limit.
  RawConn unknown(port_);
  unknown.Send("POST /nothing HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n");
  r = unknown.Read();
  ASSERT_TRUE(r);
  // A path with no route still gets the default limit, so the answer is 413 rather than 404.
  EXPECT_EQ(r->status, 413);
}

// A body larger than the default limit is read only after the route's
// header check admitted the request; a refusal is the check's own reply,
// sent before the body and followed by the end of the connection.
TEST_F(ServerTest, ALargeBodyWaitsForTheHeaderCheck) {
  ServerSettings s;
  s.body_limit = 1000;
  Start(s);
  const std::string big(9000, 'b');
  auto head = [](const std::string& pass, const std::string& framing) {
    return "POST /gated/echo HTTP/1.1\r\nHost: t\r\nx-pass: " + pass + "\r\n" + framing + "\r\n";
  };

  // What the check answers through the whole chain, for a small body.
  RawConn small(port_);
  // A small body within the default limit lets the whole chain run, so PassCheck's reply is the
  // reference, and that reply keeps the connection open.
  small.Send(head("no", "Content-Length: 5\r\n") + "hello");
  auto expected = small.Read();
  ASSERT_TRUE(expected);
  EXPECT_FALSE(expected->close);

  struct Case { const char* name; std::string framing; };
  const Case cases[] = {
      {"length", "Content-Length: 9000\r\n"},
      {"length with 100-continue", "Content-Length: 9000\r\nExpect: 100-continue\r\n"},
      {"chunked", "Transfer-Encoding: chunked\r\n"},
  };
  for (const auto& k : cases) {
    RawConn c(port_);
    // Only the header is sent: an answer proves the body was not waited for.
    ASSERT_TRUE(c.Send(head("no", k.framing))) << k.name;
    auto r = c.Read(3000);
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, expected->status) << k.name;
    EXPECT_EQ(r->body, expected->body) << k.name;
    EXPECT_NE(r->head.find("Content-Type: application/json; charset=utf-8"), std::string::npos) << k.name;
    EXPECT_EQ(r->head.find("100 Continue"), std::string::npos) << k.name;
    // Every large-body refusal here ends the connection, unlike the small-body reference reply.
    EXPECT_TRUE(r->close) << k.name;
    EXPECT_TRUE(c.WaitClosed(3000)) << k.name;
  }
  EXPECT_EQ(gated_handled_, 0);

  // Admitted: the body is read and the whole chain runs once.
  gate_runs_ = 0;
  RawConn ok(port_);
  ok.Send(head("yes", "Content-Length: 9000\r\nExpect: 100-continue\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ok.Send(big);
  auto r = ok.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, big);
  EXPECT_FALSE(r->close);
  EXPECT_EQ(gate_runs_, 1);
  EXPECT_EQ(gated_handled_, 1);
  // 0x2328 is 9000, the size of big, sent as a single chunk on the same connection.
  ok.Send(head("yes", "Transfer-Encoding: chunked\r\n") + "2328\r\n" + big + "\r\n0\r\n\r\n");
  r = ok.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, big);
  EXPECT_EQ(gated_handled_, 2);
  // The group's own limit still holds for an admitted request.
  ok.Send(head("yes", "Content-Length: 20000\r\n"));
  r = ok.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
}

TEST_F(ServerTest, ClosesAnIdleKeepAliveConnection) {
  ServerSettings s;
  s.idle_timeout = std::chrono::milliseconds(200);
  Start(s);
  RawConn c(port_);
  auto r = c.Get("/health");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->close);
  // With a 200 ms idle timeout, the server closes the kept-alive connection well within 5 s.
  EXPECT_TRUE(c.WaitClosed(5000));
}

TEST_F(ServerTest, StaticTreeNeverServesOutsideItsRoot) {
  Start();
  // Escape attempts via plain and percent-encoded dot segments, encoded slashes, doubled slashes,
  // backslashes and an encoded NUL byte.
  const char* attempts[] = {
      "/zh/../secret.txt",
      "/zh/%2e%2e/secret.txt",
      "/zh/%2E%2E%2Fsecret.txt",
      "/zh/..%2fsecret.txt",
      "/zh/sub/../../secret.txt",
      "/zh//../secret.txt",
      "/zh/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc/passwd",
      "/zh/....//secret.txt",
      "/zh/..\\secret.txt",
      "/zh/%00../secret.txt",
      "/zh/sub/%2e%2e/%2e%2e/secret.txt",
  };
  for (const char* a : attempts) {
    auto r = GetOnce(port_, a);
    ASSERT_TRUE(r) << a;
    EXPECT_EQ(r->body.find("TOP SECRET"), std::string::npos) << a;
    // "root:" would appear if /etc/passwd were served.
    EXPECT_EQ(r->body.find("root:"), std::string::npos) << a;
  }
  struct Case { const char* target; int status; const char* body; };
  Case served[] = {
      {"/zh/sub/a.txt", 200, "inside"},
      {"/zh/sub/../sub/a.txt", 200, "inside"},
      {"/zh/link.txt", 200, "inside"},
      {"/zh/", 200, "<h1>index</h1>"},
      {"/zh/nothing.txt", 404, "404 page not found"},
  };
  for (const auto& k : served) {
    auto r = GetOnce(port_, k.target);
    ASSERT_TRUE(r) << k.target;
    EXPECT_EQ(r->status, k.status) << k.target;
    EXPECT_EQ(r->body, k.body) << k.target;
  }
  RawConn head(port_);
  head.Send("HEAD /zh/sub/a.txt HTTP/1.1\r\nHost: t\r\n\r\n");
  // no_body is true because a HEAD reply carries Content-Length without a body.
  auto h = head.Read(5000, true);
  ASSERT_TRUE(h);
  EXPECT_NE(h->head.find("Content-Length: 6"), std::string::npos);
  EXPECT_FALSE(head.Read(300));  // no body bytes follow a HEAD reply
}

TEST_F(ServerTest, GracefulStopLetsAnOpenRequestFinish) {
  Start();
  std::optional<testing::Reply> r;
  // The 600 ms request is about 150 ms in when Shutdown is called.
  std::thread t([&] { r = GetOnce(port_, "/sleep?ms=600"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  server_->Shutdown();
  thread_.join();
  t.join();
  // Destroying the server releases the port, so the last GetOnce must fail to connect or get no
  // reply.
  server_.reset();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "slept");
  EXPECT_EQ(result_, kServerClosed);
  EXPECT_FALSE(GetOnce(port_, "/health"));
}

// A client that writes its whole body before it reads (Python's
// http.client, Node's fetch) still reads the refusal: the server drops
// what it sends instead of resetting the connection under it.
TEST_F(ServerTest, ARefusalReachesAClientThatSendsItsWholeBody) {
  ServerSettings s;
  s.body_limit = 1000;
  Start(s);
  // 4 MiB is far more than socket buffers hold, so Send finishes only if the server keeps reading
  // and dropping the bytes.
  const std::string body(4 << 20, 'x');
  struct Case { const char* name; std::string request; int status; };
  const Case cases[] = {
      {"length over the limit", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 4194304\r\n\r\n" + body, 413},
      {"chunked over the limit",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n400000\r\n" + body + "\r\n0\r\n\r\n", 413},
      {"ambiguous framing",
       "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 4194304\r\nContent-Length: 5\r\n\r\n" + body, 400},
      {"header check refusal",
       "POST /gated/echo HTTP/1.1\r\nHost: t\r\nx-pass: no\r\nTransfer-Encoding: chunked\r\n\r\n400000\r\n" + body +
           "\r\n0\r\n\r\n",
       200},
  };
  for (const auto& k : cases) {
    RawConn c(port_);
    ASSERT_TRUE(c.Send(k.request)) << k.name << ": the server reset the connection while the body was sent";
    auto r = c.Read(5000);
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name;
    EXPECT_TRUE(r->close) << k.name;
    EXPECT_TRUE(c.WaitClosed(3000)) << k.name;
  }
  EXPECT_EQ(gated_handled_, 0);

  // A client that declares a body, sends none and keeps the connection
  // open is not waited for long.
  RawConn quiet(port_);
  // The client declares 4 MiB, sends nothing and stays open. The 413 comes from the header alone,
  // and the close must follow within 4 s.
  ASSERT_TRUE(quiet.Send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 4194304\r\n\r\n"));
  auto r = quiet.Read(3000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(quiet.WaitClosed(4000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

// Requests beyond the pool's threads and queue are answered 503 with
// Retry-After at once, and their connections stay usable.
TEST_F(ServerTest, ThePoolIsBoundedAndAnswersBusyBeyondIt) {
  ServerSettings s;
  // Two threads plus two queue slots take four of the six 1.5 s requests, so the other two get
  // 503.
  s.worker_threads = 2;
  s.worker_queue = 2;
  Start(s);
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < 6; ++i) {
    conns.push_back(std::make_unique<RawConn>(port_));
    ASSERT_TRUE(conns.back()->Send("GET /sleep?ms=1500 HTTP/1.1\r\nHost: t\r\n\r\n"));
    // The 20 ms spacing lets each request reach the server in order, so the last two are the ones
    // that find the pool full.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int ok = 0, busy = 0;
  std::vector<RawConn*> refused;
  for (auto& c : conns) {
    auto r = c->Read(10000);
    ASSERT_TRUE(r);
    if (r->status == 200) {
      ++ok;
    } else {
      EXPECT_EQ(r->status, 503);
      EXPECT_NE(r->head.find("Retry-After: 1\r\n"), std::string::npos) << r->head;
      // A busy refusal leaves the connection open, so the same connection is reused below.
      EXPECT_FALSE(r->close);
      refused.push_back(c.get());
      ++busy;
    }
  }
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(busy, 2);
  // The pool is free again: the refused connections are served.
  for (RawConn* c : refused) {
    auto r = c->Get("/sleep?ms=1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "slept");
  }
  // What never blocks is not held up by a full pool.
  auto h = GetOnce(port_, "/inline");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 200);
}

TEST_F(ServerTest, EmptyLinesBeforeARequestAreSkipped) {
  Start();
  for (const std::string lead : {"\r\n", "\n", "\r\n\r\n", "\n\r\n"}) {
    RawConn c(port_);
    ASSERT_TRUE(c.Send(lead + "GET /health HTTP/1.1\r\nHost: t\r\n\r\n"));
    auto r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Also between requests of a keep-alive connection, sent apart.
    ASSERT_TRUE(c.Send(lead));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nhi"));
    r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hi");
  }
  // A lone CR is no empty line; endless empty lines are not read for ever.
  RawConn cr(port_);
  // A lone CR before the request line is not skipped but answered 400.
  ASSERT_TRUE(cr.Send("\rGET /health HTTP/1.1\r\nHost: t\r\n\r\n"));
  auto r = cr.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  RawConn flood(port_);
  std::string lines;
  // 2000 empty lines, 4000 bytes, are answered 400 instead of being skipped.
  for (int i = 0; i < 2000; ++i) lines += "\r\n";
  flood.Send(lines + "GET /health HTTP/1.1\r\nHost: t\r\n\r\n");
  r = flood.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

// The I/O threads follow the CPUs the process may use: the demo server
// started on two CPUs has one thread more than on one.
TEST(ServerThreads, IoThreadsFollowTheAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  // Collects the first two CPUs in the test process's affinity mask.
  for (int i = 0; i < CPU_SETSIZE && cpus.size() < 2; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  if (cpus.size() < 2 || utils::UsableCpus() < 2 || ::access("/usr/bin/taskset", X_OK) != 0)
    GTEST_SKIP() << "needs two usable CPUs and taskset";
  auto threads_on = [&](const std::string& list) -> int {
    fs::path port_file = fs::temp_directory_path() / ("kvz_affinity_" + std::to_string(::getpid()) + "_" + list);
    fs::remove(port_file);
    // taskset runs the server in the same process, so pid names the server when /proc is read
    // below.
    std::vector<std::string> args = {"/usr/bin/taskset", "-c", list, KVZ_DEMO_SERVER, "--port-file", port_file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int port = 0, who = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::ifstream in(port_file);
      if (!(in >> port >> who)) port = 0;
      if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int n = -1;
    if (port) {
      auto r = GetOnce(static_cast<uint16_t>(port), "/health");
      // Threads are counted only after /health answers, once the server is up and serving.
      if (r && r->status == 200) {
        n = 0;
        // Each entry under /proc/<pid>/task is one thread of the process.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
      }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove(port_file);
    return n;
  };
  int one = threads_on(std::to_string(cpus[0]));
  int two = threads_on(std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
  ASSERT_GT(one, 0);
  // Adding the second CPU must add exactly one thread, with every other thread the same in both
  // runs.
  EXPECT_EQ(two, one + 1);
}

}  // namespace
}  // namespace kvz::http
