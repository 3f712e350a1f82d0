#pragma once
// A loopback HTTP server for tests: records each request and answers it
// through a handler. One request per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvz::upload::testing {

// Filled by Handle; a header name sent twice keeps only its last value.
struct StubRequest {
  std::string method, target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Handle writes the headers in order, then its own Content-Length; a HEAD request gets no body.
struct StubReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpStub {
 public:
  using Handler = std::function<StubReply(const StubRequest&)>;
  // The address leaves sin_port at 0, so bind takes a free port, and getsockname reads back which
  // one.
  explicit HttpStub(Handler h) : handler_(std::move(h)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, so fd_ and port_ are set before Serve reads them.
    th_ = std::thread([this] { Serve(); });
  }
  // Order matters: stop_ ends the loop, and shutdown plus close make a pending accept return below
  // 0, so join cannot wait forever.
  ~HttpStub() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    th_.join();
  }
  int port() const { return port_; }
  // Returns a copy under mu_, because Handle appends from the server thread.
  std::vector<StubRequest> requests() {
    std::lock_guard<std::mutex> l(mu_);
    return reqs_;
  }

 private:
  // Serves one connection at a time, so a handler that blocks holds back every later request.
  void Serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      Handle(c);
      close(c);
    }
  }
  void Handle(int c) {
    std::string buf;
    char tmp[65536];
    size_t hdr_end;
    // Reads until the blank line that ends the head; a peer that closes first gets no reply and
    // leaves no record.
    while ((hdr_end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = read(c, tmp, sizeof tmp);
      if (n <= 0) return;
      buf.append(tmp, static_cast<size_t>(n));
    }
    StubRequest r;
    std::string head = buf.substr(0, hdr_end);
    size_t le = head.find("\r\n");
    std::string line = head.substr(0, le);
    // The first and last spaces bound the target: "PUT /a%20b HTTP/1.1" gives method "PUT" and
    // target "/a%20b", still percent-encoded.
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    r.method = line.substr(0, s1);
    r.target = line.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = le == std::string::npos ? head.size() : le + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      std::string h = head.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
      size_t colon = h.find(':');
      if (colon != std::string::npos) {
        std::string name = h.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Only leading spaces are stripped from a value; trailing ones are kept.
        size_t v = h.find_first_not_of(' ', colon + 1);
        r.headers[name] = v == std::string::npos ? "" : h.substr(v);
      }
      if (e == std::string::npos) break;
      pos = e + 2;
    }
    // Any body bytes that arrived in the same read as the head are already in buf.
    r.body = buf.substr(hdr_end + 4);
    // Without content-length, nothing more is read, and the body is whatever came with the head.
    size_t want = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    while (r.body.size() < want) {
      ssize_t n = read(c, tmp, sizeof tmp);
      if (n <= 0) break;
      r.body.append(tmp, static_cast<size_t>(n));
    }
    StubReply rep = handler_(r);
    {
      std::lock_guard<std::mutex> l(mu_);
      reqs_.push_back(r);
    }
    // Every reply has the reason phrase "X" and closes the connection, in line with Serve's one
    // request per connection.
    std::string out = "HTTP/1.1 " + std::to_string(rep.status) + " X\r\nConnection: close\r\n";
    for (auto& [k, v] : rep.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(r.method == "HEAD" ? 0 : rep.body.size()) + "\r\n\r\n";
    if (r.method != "HEAD") out += rep.body;
    (void)!write(c, out.data(), out.size());
  }
  Handler handler_;
  int fd_ = -1, port_ = 0;
  // Written by the destructor's thread and read by the server thread, so it is atomic.
  std::atomic<bool> stop_{false};
  std::thread th_;
  // Guards reqs_ between Handle and requests().
  std::mutex mu_;
  std::vector<StubRequest> reqs_;
};

}  // namespace kvz::upload::testing
