// A small server over the engine, started as a separate process by the
// tests that send it signals (graceful stop, in-place restart).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/http/engine.h"
#include "core/http/server.h"

int main(int argc, char** argv) {
  using namespace kvz::http;
  std::string port_file;
  // The bound `i + 1 < argc` guarantees a value follows the flag, so a trailing `--port-file` with
  // nothing after it is ignored; if the flag repeats, the last value wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--port-file") == 0) port_file = argv[i + 1];
  // Lets a test make the re-executed copy fail before it serves.
  if (std::getenv("KVZ_LISTEN_FD") && std::getenv("DEMO_FAIL_ON_RESTART")) {
    std::fprintf(stderr, "demo: refusing to start\n");
    return 3;
  }
  bool request_log = false;
  // -1 marks the flag as absent, so the 180 s default stays; an explicit 0 is passed through and
  // means idle connections are never closed.
  long idle_ms = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--request-log") == 0) request_log = true;
    if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc) idle_ms = std::atol(argv[i + 1]);
  }
  Engine engine;
  if (request_log) engine.Use(Logger());
  engine.Use(Recovery());
  engine.GET("/health", [](Context& c) { c.JSONText(200, "\"ok\""); });
  engine.GET("/pid", [](Context& c) { c.String(200, std::to_string(::getpid())); });
  engine.POST("/echo", [](Context& c) { c.String(200, c.Body()); });
  engine.GET("/sleep", [](Context& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(c.Query("ms").c_str())));
    c.String(200, "slept");
  });
  ServerSettings s;
  // Port 0 lets the kernel choose a free port, so the real one is known only from Port() after
  // Listen succeeds.
  s.addr = "127.0.0.1:0";
  if (idle_ms >= 0) s.idle_timeout = std::chrono::milliseconds(idle_ms);
  Server server(s, &engine);
  if (auto st = server.Listen(); !st) {
    std::fprintf(stderr, "demo: %s\n", st.error().text().c_str());
    return 1;
  }
  if (!port_file.empty()) {
    // The line goes to a pid-suffixed temporary file and is renamed into place, so a test polling
    // port_file sees either the old contents or a complete "port pid" line, never a partial write;
    // a re-executed copy rewrites it with its own pid.
    std::string tmp = port_file + ".tmp" + std::to_string(::getpid());
    std::ofstream(tmp) << server.Port() << " " << ::getpid() << "\n";
    std::rename(tmp.c_str(), port_file.c_str());
  }
  auto st = server.Serve();
  // The pid shows which process, the original or its replacement, reached the end of Serve; the
  // exit code is 0 whatever Status came back.
  std::printf("demo %d stopped: %s\n", ::getpid(), st ? "ok" : st.error().text().c_str());
  return 0;
}
