// The one unit that knows the network library. Connections are read and
// written by one I/O thread per usable CPU (one io_context each). A request
// whose handler chain never blocks is handled right there; every other
// chain runs on a bounded worker pool, so a handler that blocks never holds
// up another connection.
#include <utility>  // before asio: Boost 1.74's awaitable.hpp needs std::exchange

#include "core/http/server.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <limits>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "core/http/context.h"
#include "core/http/engine.h"
#include "global/log.h"
#include "utils/cpus.h"

extern char** environ;

namespace kvz::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr const char* kListenFdEnv = "KVZ_LISTEN_FD";
constexpr const char* kReadyFdEnv = "KVZ_READY_FD";
// Beast keeps header offsets in 16 bits; a longer line is refused before
// it reaches any storage of that kind.
constexpr size_t kMaxFieldLine = 65000;
// Bytes of empty lines skipped before a request line.
constexpr size_t kMaxEmptyLines = 1024;
// After a refusal sent while the client may still be sending its body,
// what arrives is read and dropped for this long (and while something
// arrives at least this often), up to this many bytes, before the
// connection is closed: closing with unread bytes makes the kernel reset
// the connection, and a client still sending would lose the reply.
constexpr auto kDrainTime = std::chrono::seconds(5);
constexpr auto kDrainQuiet = std::chrono::seconds(1);
constexpr size_t kDrainBytes = 64u << 20;
// A request body or reply at least this large is followed by handing freed
// memory back to the system.
constexpr size_t kLargeMessage = 1u << 20;

// ---- start state for restarts --------------------------------------------------

struct StartState {
  std::string exe;
  std::string dir;
  std::vector<std::string> argv;
};

StartState& TheStartState() {
  static StartState s;
  return s;
}

struct StartStateRecorder {
  StartStateRecorder() { RecordStartState(); }
} start_state_recorder;

// ---- worker pool ---------------------------------------------------------------

// Threads are started as work arrives, up to a bound, and those beyond a
// few leave after a minute without work. Past the bound, work waits in a
// queue of bounded length; past that it is refused, so that a flood of
// slow requests costs neither a thread nor unbounded memory per request.
class WorkerPool {
 public:
  WorkerPool(size_t max_threads, size_t max_queue)
      : st_(std::make_shared<State>()), max_threads_(std::max<size_t>(1, max_threads)), max_queue_(max_queue) {}
  ~WorkerPool() {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->stop = true;
    st_->cv.notify_all();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False: the pool is full, the task was not taken.
  bool Submit(std::function<void()> task) {
    State& st = *st_;
    std::unique_lock<std::mutex> lk(st.mu);
    size_t waiting = st.queue.size();
    if (st.idle > waiting) {
      st.queue.push_back(std::move(task));
      lk.unlock();
      st.cv.notify_one();
      return true;
    }
    if (st.threads < max_threads_) {
      st.queue.push_back(std::move(task));
      ++st.threads;
      lk.unlock();
      std::thread([s = st_] { Loop(*s); }).detach();
      return true;
    }
    if (waiting >= max_queue_) return false;
    st.queue.push_back(std::move(task));
    return true;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    size_t idle = 0;
    size_t threads = 0;
    bool stop = false;
  };

  // Each thread holds the state, which outlives the pool until the last
  // thread has left.
  static void Loop(State& st) {
    std::unique_lock<std::mutex> lk(st.mu);
    for (;;) {
      while (st.queue.empty()) {
        if (st.stop) {
          --st.threads;
          return;
        }
        ++st.idle;
        bool woke = st.cv.wait_for(lk, std::chrono::seconds(60), [&] { return !st.queue.empty() || st.stop; });
        --st.idle;
        if (!woke && st.threads > kKeep) {
          --st.threads;
          return;
        }
      }
      auto task = std::move(st.queue.front());
      st.queue.pop_front();
      lk.unlock();
      try {
        task();
      } catch (...) {
        // Tasks catch their own; nothing may end a worker.
      }
      task = nullptr;  // what the task holds goes before the next wait
      lk.lock();
    }
  }

  static constexpr size_t kKeep = 4;
  std::shared_ptr<State> st_;
  size_t max_threads_;
  size_t max_queue_;
};

// ---- request parser --------------------------------------------------------------

void SplitTarget(Request& r);
bool IEq(std::string_view a, std::string_view b);

std::string_view TrimOws(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

class RequestParser : public bhttp::basic_parser<true> {
 public:
  explicit RequestParser(Request& r) : req(r) {}
  Request& req;
  const Engine* engine = nullptr;
  RouteMatch route;
  uint64_t default_body_limit = 0;
  uint64_t max_body = 0;
  bool body_too_large = false;
  // A framing that could be read two ways (by us and by a proxy in
  // front) or a request HTTP/1.1 forbids: answered 400 and the connection
  // closed, so its bytes are never taken for a next request.
  bool refused = false;

 private:
  int transfer_encodings_ = 0;
  bool te_chunked_ = false;
  int hosts_ = 0;

  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int version,
                       beast::error_code&) override {
    req.method.assign(method.data(), method.size());
    req.target.assign(target.data(), target.size());
    req.version = version;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = bhttp::error::bad_version;
  }
  void on_field_impl(bhttp::field f, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    if (name.size() + value.size() + 4 > kMaxFieldLine) {
      ec = bhttp::error::header_limit;
      return;
    }
    if (f == bhttp::field::transfer_encoding) {
      ++transfer_encodings_;
      te_chunked_ = IEq(TrimOws(std::string_view(value.data(), value.size())), "chunked");
    } else if (f == bhttp::field::host) {
      ++hosts_;
    }
    req.headers.push_back({std::string(name.data(), name.size()), std::string(value.data(), value.size())});
  }
  void on_header_impl(beast::error_code& ec) override {
    // Only one coding is understood: chunked, alone, in one header line.
    // Anything else would leave the body unread and its bytes parsed as
    // the next request.
    if (transfer_encodings_ > 1 || (transfer_encodings_ == 1 && !te_chunked_) || hosts_ > 1 ||
        (req.version >= 11 && hosts_ == 0)) {
      refused = true;
      ec = bhttp::error::bad_value;
      return;
    }
    SplitTarget(req);
    if (engine) engine->Match(req.method, req.path, route);
    max_body = route.body_limit ? route.body_limit : default_body_limit;
    if (auto len = content_length(); len && *len > max_body) {
      body_too_large = true;
      ec = bhttp::error::body_limit;
    }
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& len, beast::error_code& ec) override {
    if (len && *len > max_body) {
      body_too_large = true;
      ec = bhttp::error::body_limit;
      return;
    }
    if (len) req.body.reserve(static_cast<size_t>(*len));
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code& ec) override {
    return Append(body, ec);
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code& ec) override {
    return Append(body, ec);
  }
  void on_finish_impl(beast::error_code&) override {}

  size_t Append(beast::string_view body, beast::error_code& ec) {
    if (req.body.size() + body.size() > max_body) {
      body_too_large = true;
      ec = bhttp::error::body_limit;
      return 0;
    }
    req.body.append(body.data(), body.size());
    return body.size();
  }
};

// ---- reply helpers ------------------------------------------------------------------

// The Date header's text changes once a second: each thread formats it once.
std::string_view HttpDate() {
  thread_local std::time_t cached_at = 0;
  thread_local char buf[64];
  thread_local size_t len = 0;
  std::time_t now = std::time(nullptr);
  if (now != cached_at) {
    std::tm tm {};
    gmtime_r(&now, &tm);
    len = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached_at = now;
  }
  return std::string_view(buf, len);
}

std::string SimpleReply(int code, std::string_view text, bool close) {
  std::string body(text);
  std::string r = "HTTP/1.1 " + std::to_string(code) + " ";
  auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(code));
  r.append(reason.data(), reason.size());
  r += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
       "\r\nDate: ";
  r += HttpDate();
  r += "\r\n";
  if (close) r += "Connection: close\r\n";
  r += "\r\n";
  r += body;
  return r;
}

std::string TooLarge(uint64_t limit) {
  return SimpleReply(413, "413 Request Entity Too Large: the body may hold at most " + std::to_string(limit) +
                              " bytes", true);
}

bool IEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void SplitTarget(Request& r) {
  std::string_view t = r.target;
  // absolute-form: "http://host/path?q"
  if (!t.empty() && t.front() != '/' && t != "*") {
    size_t scheme = t.find("://");
    if (scheme != std::string_view::npos) {
      size_t slash = t.find('/', scheme + 3);
      t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
  }
  size_t q = t.find('?');
  std::string_view raw_path = t.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = std::string(t.substr(q + 1));
  size_t hash = r.raw_query.find('#');
  if (hash != std::string::npos) r.raw_query.resize(hash);
  r.path = UnescapeURL(raw_path, false);
}

std::string PeerText(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().to_string();
  return a.to_string();
}

}  // namespace

void RecordStartState() {
  StartState& s = TheStartState();
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) s.exe.assign(buf, static_cast<size_t>(n));
  if (::getcwd(buf, sizeof buf)) s.dir = buf;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  s.argv.clear();
  size_t i = 0;
  while (i < all.size()) {
    size_t z = all.find('\0', i);
    if (z == std::string::npos) z = all.size();
    s.argv.push_back(all.substr(i, z - i));
    i = z + 1;
  }
}

// ---- the server ---------------------------------------------------------------------

struct Conn {
  explicit Conn(tcp::socket s) : sock(std::move(s)), grace(sock.get_executor()) {}
  tcp::socket sock;
  // When the operation under way must have ended; the worker's sweep
  // ends a connection past it. A plain time, so that a request costs no
  // timer operations (and no timer system calls).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  void ExpiresAfter(std::chrono::steady_clock::duration d) { deadline = std::chrono::steady_clock::now() + d; }
  void ExpiresAt(std::chrono::steady_clock::time_point t) { deadline = t; }
  void ExpiresNever() { deadline = std::chrono::steady_clock::time_point::max(); }
  asio::steady_timer grace;
  std::string peer_ip;
  uint16_t peer_port = 0;
  bool idle = false;
  uint64_t served = 0;
};

// Handlers and sessions queued in a worker's io_context refer to the worker
// by plain pointer: a shared one inside its own queue would keep a stopped
// context, its sessions and their connections alive for ever (a stop with
// connections still open). The server owns the workers.
struct IoWorker {
  asio::io_context ioc{1};
  std::list<std::shared_ptr<Conn>> conns;  // touched only on ioc's thread
  asio::steady_timer sweep{ioc};
};

// Deadlines are checked this often: a time-out ends at most this late.
constexpr auto kSweepEvery = std::chrono::milliseconds(100);

struct Server::Impl {
  ServerSettings s;
  const Engine* engine;
  std::vector<std::shared_ptr<IoWorker>> io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::signal_set> signals;
  std::unique_ptr<asio::steady_timer> drain_timer;
  std::atomic<int> open_conns{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> restarting{false};
  int ready_fd = -1;
  size_t next_io = 0;
  uint16_t port = 0;
  std::chrono::steady_clock::time_point stop_started;

  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;

  // Connections beyond max_conns are closed on accept; spare_fd is a
  // descriptor held back so that even at the process limit a waiting
  // client can be accepted and closed instead of hanging in the backlog.
  size_t max_conns = std::numeric_limits<size_t>::max();
  int spare_fd = -1;
  std::unique_ptr<WorkerPool> pool;

  Impl(ServerSettings st, const Engine* e) : s(std::move(st)), engine(e) {
    // Large blocks (a long reply, an upload) are mapped on their own and
    // unmapped when freed. Left to itself the allocator raises its mapping
    // threshold to the largest block freed so far, and the top of a
    // thread's heap is then kept up to twice that size for ever, beyond
    // what malloc_trim reaches.
    static std::once_flag tuned;
    std::call_once(tuned, [] {
      ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
      ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    });
    unsigned cpus = utils::UsableCpus();
    int n = s.io_threads > 0 ? s.io_threads : static_cast<int>(cpus);
    size_t threads = s.worker_threads > 0 ? s.worker_threads : std::clamp<size_t>(8 * size_t{cpus}, 16, 256);
    size_t queue = s.worker_queue > 0 ? s.worker_queue : 16 * threads;
    pool = std::make_unique<WorkerPool>(threads, queue);
    for (int i = 0; i < n; ++i) io.push_back(std::make_shared<IoWorker>());
    rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      size_t limit = static_cast<size_t>(rl.rlim_cur);
      size_t reserve = std::max<size_t>(std::min<size_t>(limit / 4, 64), 8);
      max_conns = limit > reserve ? limit - reserve : 1;
    }
    spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  ~Impl() {
    if (spare_fd >= 0) ::close(spare_fd);
  }

  bool RefuseOneWithSpare() {
    if (spare_fd < 0) spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (spare_fd < 0) return false;
    ::close(spare_fd);
    spare_fd = -1;
    int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
  }

  asio::io_context& main() { return io[0]->ioc; }

  Status Listen();
  awaitable<void> AcceptLoop();
  awaitable<void> Session(std::shared_ptr<Conn> c, IoWorker* w);
  awaitable<bool> RunOnPool(std::shared_ptr<Context> ctx, RouteMatch& route, IoWorker& w);
  void ReleaseFreedMemory();
  void WatchSignals();
  void Sweep(IoWorker* w);
  void BeginShutdown();
  void DrainTick();
  void Finish();
  void StartRestart();
};

Status Server::Impl::Listen() {
  if (acceptor) return Ok();
  acceptor = std::make_unique<tcp::acceptor>(main());
  boost::system::error_code ec;
  if (const char* fd_text = std::getenv(kListenFdEnv)) {
    int fd = std::atoi(fd_text);
    ::unsetenv(kListenFdEnv);
    sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    if (fd > 2 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      acceptor->assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
      if (!ec) {
        port = acceptor->local_endpoint(ec).port();
        if (const char* r = std::getenv(kReadyFdEnv)) {
          ready_fd = std::atoi(r);
          ::fcntl(ready_fd, F_SETFD, FD_CLOEXEC);
        }
        ::unsetenv(kReadyFdEnv);
        return Ok();
      }
    }
    acceptor = std::make_unique<tcp::acceptor>(main());
  }
  ::unsetenv(kReadyFdEnv);

  std::string host;
  std::string port_text = s.addr;
  if (size_t colon = s.addr.rfind(':'); colon != std::string::npos) {
    host = s.addr.substr(0, colon);
    port_text = s.addr.substr(colon + 1);
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long p = 0;
  try {
    size_t used = 0;
    p = std::stoul(port_text, &used);
    if (used != port_text.size() || p > 65535) throw std::out_of_range("port");
  } catch (...) {
    return Error("listen tcp " + s.addr + ": invalid port");
  }

  auto try_bind = [&](const tcp::endpoint& ep, bool dual) -> boost::system::error_code {
    boost::system::error_code e;
    acceptor->open(ep.protocol(), e);
    if (e) return e;
    acceptor->set_option(asio::socket_base::reuse_address(true), e);
    if (dual) acceptor->set_option(asio::ip::v6_only(false), e);
    acceptor->bind(ep, e);
    if (!e) acceptor->listen(asio::socket_base::max_listen_connections, e);
    if (e) {
      boost::system::error_code ignore;
      acceptor->close(ignore);
    }
    return e;
  };

  if (host.empty()) {
    ec = try_bind(tcp::endpoint(asio::ip::address_v6::any(), static_cast<uint16_t>(p)), true);
    if (ec) ec = try_bind(tcp::endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(p)), false);
  } else {
    auto addr = asio::ip::make_address(host, ec);
    if (!ec) ec = try_bind(tcp::endpoint(addr, static_cast<uint16_t>(p)), false);
  }
  if (ec) return Error("listen tcp " + s.addr + ": " + ec.message());
  port = acceptor->local_endpoint(ec).port();
  return Ok();
}

awaitable<void> Server::Impl::AcceptLoop() {
  for (;;) {
    IoWorker* w = io[next_io++ % io.size()].get();
    boost::system::error_code ec;
    tcp::socket sock = co_await acceptor->async_accept(w->ioc, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
      if ((ec == asio::error::no_descriptors || ec.value() == ENFILE) && RefuseOneWithSpare()) continue;
      // Out of memory and the like: wait a little, as servers do.
      asio::steady_timer t(main(), std::chrono::milliseconds(50));
      co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    if (static_cast<size_t>(open_conns.load()) >= max_conns) {
      // The descriptors left are kept for the handlers (databases, files,
      // program pipes) and for the connections that close the others: a
      // client beyond the limit is turned away at once instead of waiting.
      sock.close(ec);
      continue;
    }
    sock.set_option(tcp::no_delay(true), ec);
    auto c = std::make_shared<Conn>(std::move(sock));
    auto ep = c->sock.remote_endpoint(ec);
    if (!ec) {
      c->peer_ip = PeerText(ep);
      c->peer_port = ep.port();
    }
    ++open_conns;
    // A connection accepted while stopping is still served (once).
    asio::post(w->ioc, [this, c, w] {
      w->conns.push_back(c);
      asio::co_spawn(w->ioc, Session(c, w), [](std::exception_ptr e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          global::KVZ_LOG().Error("http connection ended by an exception", {global::Err(ex.what())});
        } catch (...) {
        }
      });
    });
    if (stopping) co_return;
  }
}

// Runs the handler chain of a request that may block on the worker pool
// and resumes the session when it is done; the context is shared with the
// pool task, so it outlives a session that ends meanwhile. False: the pool
// is full and nothing ran.
// After a large request or reply the allocator keeps the freed pages for
// reuse; handing them back to the system (on a worker, one trim at a time)
// keeps the resident size of a server that answered one large list where
// it was.
void Server::Impl::ReleaseFreedMemory() {
  // Process-wide, as the allocator is: the task may outlive this server.
  // Asks that come while a trim runs make it run once more at its end.
  static std::atomic<int> asked{0};
  if (asked.fetch_add(1) > 0) return;
  if (!pool->Submit([] {
        int seen;
        do {
          seen = asked.load();
          ::malloc_trim(0);
        } while (asked.fetch_sub(seen) != seen);
      }))
    asked = 0;
}

awaitable<bool> Server::Impl::RunOnPool(std::shared_ptr<Context> ctx, RouteMatch& route, IoWorker& w) {
  boost::system::error_code ec;
  // A timer on this connection's executor is the signal that it has finished.
  auto finished = std::make_shared<asio::steady_timer>(w.ioc, std::chrono::steady_clock::time_point::max());
  bool taken = pool->Submit([ctx, eng = engine, finished, route = std::move(route), ex = w.ioc.get_executor()]() mutable {
    try {
      eng->ServeMatched(*ctx, route);
    } catch (...) {
      // Outside the engine's own recovery (no route chain ran it).
      ctx->Resp() = Response();
      ctx->Status(500);
    }
    // The session holds the context from here: once it has written the
    // reply, the memory is freed there, at a moment it knows.
    ctx.reset();
    asio::post(ex, [finished] { finished->cancel(); });
  });
  if (!taken) co_return false;
  co_await finished->async_wait(asio::redirect_error(use_awaitable, ec));
  co_return true;
}

awaitable<void> Server::Impl::Session(std::shared_ptr<Conn> c, IoWorker* w) {
  beast::flat_buffer buf;
  boost::system::error_code ec;
  bool first = true;
  // Kept for the whole connection: a request whose chain never blocks is
  // parsed into, handled in and answered from these without allocating
  // them anew.
  Context local;
  std::string headtext;
  // A refusal was sent while the client may still be sending.
  bool drain = false;
  for (;;) {
    if (!first && buf.size() == 0) {
      // Between requests a keep-alive connection may stay silent for the
      // idle time; the header deadline starts with the first byte.
      c->idle = true;
      if (s.idle_timeout.count() > 0) c->ExpiresAfter(s.idle_timeout);
      else c->ExpiresNever();
      auto mb = buf.prepare(4096);
      size_t n = co_await c->sock.async_read_some(mb, asio::redirect_error(use_awaitable, ec));
      c->idle = false;
      if (ec) break;
      buf.commit(n);
    }
    first = false;
    c->ExpiresAfter(s.read_header_timeout);
    // Empty lines before a request line are skipped (a client may end a
    // body with an extra CRLF), up to a bound.
    {
      size_t skipped = 0;
      bool more = true;
      while (more) {
        auto* d = static_cast<const char*>(buf.data().data());
        size_t n = buf.size(), i = 0;
        while (i < n && (d[i] == '\n' || (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n'))) i += d[i] == '\r' ? 2 : 1;
        buf.consume(i);
        skipped += i;
        more = buf.size() == 0 || (buf.size() == 1 && *static_cast<const char*>(buf.data().data()) == '\r');
        if (!more || skipped > kMaxEmptyLines) break;
        size_t got = co_await c->sock.async_read_some(buf.prepare(4096), asio::redirect_error(use_awaitable, ec));
        if (ec) break;
        buf.commit(got);
      }
      if (ec) break;
      if (skipped > kMaxEmptyLines) {
        std::string reply = SimpleReply(400, "400 Bad Request", true);
        co_await asio::async_write(c->sock, asio::buffer(reply), asio::redirect_error(use_awaitable, ec));
        drain = !ec;
        break;
      }
    }

    local.Reset();
    RequestParser parser(local.Req());
    parser.header_limit(s.header_limit);
    // Not boost::none: Beast 1.74 compares the length against an empty
    // optional and then refuses every body. The limit of each route is
    // applied by the parser itself.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.engine = engine;
    parser.default_body_limit = s.body_limit;
    parser.max_body = s.body_limit;
    co_await bhttp::async_read_header(c->sock, buf, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      std::string reply;
      if (parser.refused)
        reply = SimpleReply(400, "400 Bad Request", true);
      else if (ec == bhttp::error::header_limit)
        reply = SimpleReply(431, "431 Request Header Fields Too Large", true);
      else if (ec == bhttp::error::body_limit || parser.body_too_large)
        reply = TooLarge(parser.max_body);
      else if (ec != bhttp::error::end_of_stream && ec != beast::error::timeout &&
               ec != asio::error::eof && ec != asio::error::operation_aborted &&
               ec != asio::error::connection_reset && ec != bhttp::error::partial_message)
        reply = SimpleReply(400, "400 Bad Request", true);
      if (!reply.empty()) {
        c->ExpiresAfter(std::chrono::seconds(5));
        co_await asio::async_write(c->sock, asio::buffer(reply), asio::redirect_error(use_awaitable, ec));
        drain = !ec;
      }
      break;
    }
    auto deadline = std::chrono::steady_clock::now() + s.write_timeout;

    Request& req = local.Req();
    req.remote_ip = c->peer_ip;
    req.remote_port = c->peer_port;
    // A body beyond the default limit (only routes with a larger limit of
    // their own get here) is read only once the route's header checks (the
    // token check and the access policy) have admitted the request: neither
    // an anonymous client nor a role without the route can make the server
    // hold an upload's worth of memory.
    bool refused_early = false;
    if (!parser.is_done() && parser.max_body > s.body_limit && engine->HasHeaderCheck(parser.route)) {
      auto len = parser.content_length();
      if (!len || *len > s.body_limit) {
        try {
          refused_early = !engine->RunHeaderCheck(parser.route, local);
        } catch (...) {
          local.Resp() = Response();
          local.Status(500);
          refused_early = true;
        }
      }
    }
    if (const std::string* expect = FindHeader(req.headers, "Expect");
        !refused_early && expect && IEq(*expect, "100-continue") && req.version >= 11 && !parser.is_done()) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      c->ExpiresAt(deadline);
      co_await asio::async_write(c->sock, asio::buffer(kContinue), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
    }
    if (!refused_early && !parser.is_done()) {
      c->ExpiresAt(deadline);
      co_await bhttp::async_read(c->sock, buf, parser, asio::redirect_error(use_awaitable, ec));
      if (ec) {
        if (ec == bhttp::error::body_limit || parser.body_too_large) {
          std::string reply = TooLarge(parser.max_body);
          c->ExpiresAfter(std::chrono::seconds(5));
          co_await asio::async_write(c->sock, asio::buffer(reply), asio::redirect_error(use_awaitable, ec));
          drain = !ec;
        } else if (ec == bhttp::error::header_limit || ec == bhttp::error::bad_chunk ||
                   ec == bhttp::error::bad_content_length) {
          std::string reply = SimpleReply(400, "400 Bad Request", true);
          c->ExpiresAfter(std::chrono::seconds(5));
          co_await asio::async_write(c->sock, asio::buffer(reply), asio::redirect_error(use_awaitable, ec));
          drain = !ec;
        }
        break;
      }
    }
    // A refused request's body is never read, so nothing after it on the
    // connection can be told apart from it: the connection ends.
    bool keep_alive = !refused_early && parser.keep_alive();
    size_t req_body_bytes = req.body.size();
    bool head = req.method == "HEAD";
    int version = req.version;

    // What never blocks runs here, on the I/O thread, with no hand-off;
    // the rest goes to the pool.
    std::shared_ptr<Context> pooled;
    if (refused_early) {
      // The reply is in local already.
    } else if (engine->MayBlock(parser.route, local)) {
      pooled = std::make_shared<Context>(std::move(req));
      if (!co_await RunOnPool(pooled, parser.route, *w)) {
        // Every worker is busy and the queue is full: the client may try
        // again shortly, on this same connection.
        Response& busy = pooled->Resp();
        busy = Response();
        busy.status = 503;
        busy.SetHeader("Content-Type", "text/plain; charset=utf-8");
        busy.SetHeader("Retry-After", "1");
        busy.body = "503 Service Unavailable: the server is busy, try again shortly";
      }
    } else {
      try {
        engine->ServeMatched(local, parser.route);
      } catch (...) {
        local.Resp() = Response();
        local.Status(500);
      }
    }
    ec.clear();

    Response& resp = pooled ? pooled->Resp() : local.Resp();
    bool large_message = resp.body.size() >= kLargeMessage || req_body_bytes >= kLargeMessage;
    if (stopping) keep_alive = false;
    if (const std::string* conn = FindHeader(resp.headers, "Connection"); conn && IEq(*conn, "close"))
      keep_alive = false;

    int fd = -1;
    uint64_t length = resp.body.size();
    if (!resp.file.empty()) {
      fd = ::open(resp.file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        resp.status = 404;
        resp.body = "404 page not found";
        resp.SetHeader("Content-Type", "text/plain; charset=utf-8");
        length = resp.body.size();
      } else {
        length = static_cast<uint64_t>(st.st_size);
        if (resp.Header("Last-Modified").empty()) {
          std::tm tm {};
          gmtime_r(&st.st_mtime, &tm);
          char lm[64];
          std::strftime(lm, sizeof lm, "%a, %d %b %Y %H:%M:%S GMT", &tm);
          resp.SetHeader("Last-Modified", lm);
        }
      }
    }
    bool no_body = (resp.status >= 100 && resp.status < 200) || resp.status == 204 || resp.status == 304;

    headtext.clear();
    char num[32];
    headtext += "HTTP/1.1 ";
    headtext.append(num, static_cast<size_t>(std::snprintf(num, sizeof num, "%d ", resp.status)));
    auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(resp.status));
    headtext.append(reason.data(), reason.size());
    headtext += "\r\n";
    bool has_type = false;
    for (const auto& h : resp.headers) {
      if (IEq(h.name, "Content-Length") || IEq(h.name, "Connection") || IEq(h.name, "Transfer-Encoding"))
        continue;
      if (IEq(h.name, "Content-Type")) has_type = true;
      // No response splitting through a header name or value.
      if (h.name.find_first_of("\r\n") != std::string::npos || h.value.find_first_of("\r\n") != std::string::npos)
        continue;
      headtext += h.name;
      headtext += ": ";
      headtext += h.value;
      headtext += "\r\n";
    }
    if (!has_type && length > 0 && !no_body) headtext += "Content-Type: text/plain; charset=utf-8\r\n";
    if (!no_body) {
      headtext += "Content-Length: ";
      headtext.append(num, static_cast<size_t>(std::snprintf(num, sizeof num, "%llu",
                                                              static_cast<unsigned long long>(length))));
      headtext += "\r\n";
    }
    headtext += "Date: ";
    headtext += HttpDate();
    headtext += "\r\n";
    if (!keep_alive) headtext += "Connection: close\r\n";
    else if (version < 11) headtext += "Connection: keep-alive\r\n";
    headtext += "\r\n";

    if (std::chrono::steady_clock::now() >= deadline) {
      // The handler outlived the write time-out: the reply is dropped and
      // the connection closed, as a late write would be.
      if (fd >= 0) ::close(fd);
      break;
    }
    c->ExpiresAt(deadline);
    bool send_body = !head && !no_body;
    if (fd < 0) {
      std::array<asio::const_buffer, 2> bufs{asio::buffer(headtext), asio::const_buffer()};
      if (send_body) bufs[1] = asio::buffer(resp.body);
      co_await asio::async_write(c->sock, bufs, asio::redirect_error(use_awaitable, ec));
    } else {
      co_await asio::async_write(c->sock, asio::buffer(headtext), asio::redirect_error(use_awaitable, ec));
      std::vector<char> chunk(64 * 1024);
      uint64_t left = send_body ? length : 0;
      while (!ec && left > 0) {
        ssize_t n = ::read(fd, chunk.data(), std::min<uint64_t>(chunk.size(), left));
        if (n <= 0) {
          ec = asio::error::eof;  // the file shrank: the reply cannot be completed
          break;
        }
        left -= static_cast<uint64_t>(n);
        c->ExpiresAt(deadline);
        co_await asio::async_write(c->sock, asio::buffer(chunk.data(), static_cast<size_t>(n)),
                                   asio::redirect_error(use_awaitable, ec));
      }
      ::close(fd);
    }
    ++c->served;
    drain = refused_early && !ec;
    if (large_message) {
      // The request and its reply go now (not at the end of this turn),
      // and the memory they held goes back to the system.
      pooled.reset();
      if (local.Req().body.capacity() >= kLargeMessage) std::string().swap(local.Req().body);
      if (local.Resp().body.capacity() >= kLargeMessage) std::string().swap(local.Resp().body);
      ReleaseFreedMemory();
    }
    if (ec || !keep_alive) break;
  }
  c->sock.shutdown(tcp::socket::shutdown_send, ec);
  if (drain) {
    // The reply is out and the end of it signalled; what the client still
    // sends is dropped until it closes its side, stops sending or passes
    // the bounds.
    buf.clear();
    buf.shrink_to_fit();
    auto until = std::chrono::steady_clock::now() + kDrainTime;
    size_t dropped = 0;
    std::string scratch(16 * 1024, '\0');
    while (dropped < kDrainBytes) {
      c->ExpiresAt(std::min(until, std::chrono::steady_clock::now() + kDrainQuiet));
      size_t n = co_await c->sock.async_read_some(asio::buffer(scratch), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
      dropped += n;
    }
  }
  c->sock.close(ec);
  w->conns.remove(c);
  --open_conns;
}

// The worker is held by a plain pointer: its own io_context owns this
// handler, which must not keep the worker alive.
void Server::Impl::Sweep(IoWorker* w) {
  w->sweep.expires_after(kSweepEvery);
  w->sweep.async_wait([this, w](const boost::system::error_code& ec) {
    if (ec) return;
    auto now = std::chrono::steady_clock::now();
    for (auto& c : w->conns) {
      if (c->deadline > now) continue;
      // Ends the operation under way and any that would follow it.
      c->ExpiresNever();
      boost::system::error_code ignore;
      c->sock.cancel(ignore);
      c->sock.shutdown(tcp::socket::shutdown_both, ignore);
    }
    Sweep(w);
  });
}

void Server::Impl::WatchSignals() {
  if (!s.handle_signals) return;
  if (!signals) signals = std::make_unique<asio::signal_set>(main(), SIGINT, SIGTERM, SIGHUP);
  signals->async_wait([this](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    if (sig == SIGHUP) {
      StartRestart();
      WatchSignals();
      return;
    }
    BeginShutdown();
  });
}

void Server::Impl::BeginShutdown() {
  if (stopping.exchange(true)) return;
  stop_started = std::chrono::steady_clock::now();
  boost::system::error_code ec;
  if (acceptor) acceptor->close(ec);
  if (signals) signals->cancel(ec);
  for (auto& w : io) {
    asio::post(w->ioc, [this, w = w.get()] {
      for (auto& c : w->conns) {
        if (!c->idle) continue;
        c->grace.expires_after(s.idle_close_grace);
        std::weak_ptr<Conn> weak = c;
        uint64_t served = c->served;
        c->grace.async_wait([weak, served](const boost::system::error_code& e) {
          auto cc = weak.lock();
          if (e || !cc) return;
          if (cc->idle && cc->served == served) {
            boost::system::error_code ignore;
            cc->sock.cancel(ignore);
          }
        });
      }
    });
  }
  drain_timer = std::make_unique<asio::steady_timer>(main());
  DrainTick();
}

void Server::Impl::DrainTick() {
  if (open_conns.load() == 0) {
    Finish();
    return;
  }
  if (std::chrono::steady_clock::now() - stop_started >= s.shutdown_timeout) {
    global::KVZ_LOG().Warn("server shutdown timed out, closing open connections",
                           {global::Int("connections", open_conns.load())});
    for (auto& w : io)
      asio::post(w->ioc, [w = w.get()] {
        for (auto& c : w->conns) {
          boost::system::error_code ignore;
          c->sock.close(ignore);
        }
      });
    Finish();
    return;
  }
  drain_timer->expires_after(std::chrono::milliseconds(20));
  drain_timer->async_wait([this](const boost::system::error_code& ec) {
    if (!ec) DrainTick();
  });
}

void Server::Impl::Finish() {
  std::lock_guard<std::mutex> g(done_mu);
  done = true;
  done_cv.notify_all();
}

void Server::Impl::StartRestart() {
  if (stopping || restarting.exchange(true)) return;
  StartState& st = TheStartState();
  if (st.exe.empty() || st.argv.empty() || !acceptor || !acceptor->is_open()) {
    global::KVZ_LOG().Error("in-place restart failed", {global::Err("the start command is unknown")});
    restarting = false;
    return;
  }
  int listen_fd = acceptor->native_handle();
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    global::KVZ_LOG().Error("in-place restart failed", {global::Err(std::string("pipe: ") + std::strerror(errno))});
    restarting = false;
    return;
  }
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with(std::string(kListenFdEnv) + "=") || kv.starts_with(std::string(kReadyFdEnv) + "="))
      continue;
    env.emplace_back(kv);
  }
  env.push_back(std::string(kListenFdEnv) + "=" + std::to_string(listen_fd));
  env.push_back(std::string(kReadyFdEnv) + "=" + std::to_string(pipefd[1]));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = st.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* exe = st.exe.c_str();
  const char* dir = st.dir.c_str();
  int ready_w = pipefd[1];

  pid_t pid = ::fork();
  if (pid == 0) {
    ::fcntl(listen_fd, F_SETFD, 0);
    ::fcntl(ready_w, F_SETFD, 0);
    if (::chdir(dir) != 0) ::_exit(126);
    ::execve(exe, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  if (pid < 0) {
    ::close(pipefd[0]);
    global::KVZ_LOG().Error("in-place restart failed", {global::Err(std::string("fork: ") + std::strerror(errno))});
    restarting = false;
    return;
  }
  global::KVZ_LOG().Info("in-place restart: new process started", {global::Int("pid", pid)});
  auto pipe = std::make_shared<asio::posix::stream_descriptor>(main(), pipefd[0]);
  auto byte = std::make_shared<char>(0);
  pipe->async_read_some(asio::buffer(byte.get(), 1), [this, pipe, byte, pid](const boost::system::error_code& ec,
                                                                             size_t n) {
    if (!ec && n == 1) {
      global::KVZ_LOG().Info("in-place restart: new process is serving, stopping this one",
                             {global::Int("pid", pid)});
      BeginShutdown();
      return;
    }
    int status = 0;
    std::string why = "the new process ended before it served";
    if (::waitpid(pid, &status, 0) == pid) {
      if (WIFEXITED(status)) why += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      else if (WIFSIGNALED(status)) why += " (signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    global::KVZ_LOG().Error("in-place restart failed, this process keeps serving", {global::Err(why)});
    restarting = false;
  });
}

Server::Server(ServerSettings settings, const Engine* engine)
    : impl_(std::make_unique<Impl>(std::move(settings), engine)) {}

Server::~Server() {
  if (!impl_) return;
  for (auto& w : impl_->io) w->ioc.stop();
}

Status Server::Listen() { return impl_->Listen(); }

uint16_t Server::Port() const { return impl_->port; }

Status Server::ListenAndServe() {
  if (auto st = Listen(); !st) return st;
  return Serve();
}

Status Server::Serve() {
  Impl& m = *impl_;
  if (!m.acceptor || !m.acceptor->is_open()) {
    if (auto st = m.Listen(); !st) return st;
  }
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& w : m.io) guards.push_back(asio::make_work_guard(w->ioc));
  m.WatchSignals();
  for (auto& w : m.io) asio::post(w->ioc, [&m, w = w.get()] { m.Sweep(w); });
  asio::co_spawn(m.main(), m.AcceptLoop(), asio::detached);
  std::vector<std::thread> threads;
  for (auto& w : m.io) threads.emplace_back([w] { w->ioc.run(); });
  if (m.ready_fd >= 0) {
    // Tell the process that handed us the socket that we are serving.
    [[maybe_unused]] ssize_t n = ::write(m.ready_fd, "1", 1);
    ::close(m.ready_fd);
    m.ready_fd = -1;
  }
  {
    std::unique_lock<std::mutex> lk(m.done_mu);
    m.done_cv.wait(lk, [&] { return m.done; });
  }
  for (auto& w : m.io) w->ioc.stop();
  for (auto& t : threads) t.join();
  FlushRequestLog();
  return Error(kServerClosed);
}

void Server::Shutdown() {
  asio::post(impl_->main(), [m = impl_.get()] { m->BeginShutdown(); });
}

void Server::Restart() {
  asio::post(impl_->main(), [m = impl_.get()] { m->StartRestart(); });
}

}  // namespace kvz::http
