#pragma once
// The HTTP server under the engine: the listener, connection handling with
// deadlines, handlers that never block on the I/O threads and the others on
// a bounded pool of worker threads, graceful stop on
// interrupt or terminate and in-place restart on hang-up (the listening
// socket is handed to a re-executed copy of the process).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/error.h"

namespace kvz::http {

class Engine;

struct ServerSettings {
  std::string addr = ":8888";  // ":port" listens on every address
  std::chrono::milliseconds read_header_timeout{20000};
  // From the end of the request header to the end of the response.
  std::chrono::milliseconds write_timeout{20000};
  // Open requests may finish for this long after a stop signal.
  std::chrono::milliseconds shutdown_timeout{60000};
  // An idle keep-alive connection gets this long after a stop to send one
  // last request (answered with "Connection: close") before it is closed.
  std::chrono::milliseconds idle_close_grace{1000};
  // A keep-alive connection that sends nothing for this long is closed;
  // zero: never.
  std::chrono::milliseconds idle_timeout{180000};
  uint32_t header_limit = 1 << 20;
  // The body limit of routes whose group sets none (and of unknown
  // routes); beyond it the answer is 413, sent before the body is read.
  uint64_t body_limit = 64ull << 20;
  int io_threads = 0;  // 0: one per CPU the process may use
  // Handlers that may block run on at most this many threads (0: eight per
  // usable CPU, at least 16 and at most 256); at most worker_queue more
  // requests wait for one (0: 16 per thread). A request beyond both is
  // answered 503 with Retry-After, its connection kept.
  size_t worker_threads = 0;
  size_t worker_queue = 0;
  bool handle_signals = true;
};

class Server {
 public:
  Server(ServerSettings settings, const Engine* engine);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listener (or adopts the one inherited from a restarting
  // parent). Error when the address cannot be bound.
  Status Listen();
  // The bound port (after Listen).
  uint16_t Port() const;
  // Serves until stopped; returns why it stopped ("http: Server closed"
  // after a graceful stop or a hand-over to a new process).
  Status Serve();
  // Listen, then Serve.
  Status ListenAndServe();

  // Graceful stop from any thread (what interrupt and terminate do).
  void Shutdown();
  // In-place restart (what hang-up does).
  void Restart();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text ListenAndServe returns after a graceful stop.
inline constexpr const char* kServerClosed = "http: Server closed";

// Records the start directory and the command line for in-place restarts;
// done automatically before main, callable again by tests.
void RecordStartState();

}  // namespace kvz::http
