/*
 * Test-side HTTP/1.1 client that talks over a plain loopback TCP socket, so tests can send exact
 * bytes, partial headers or bad framing and then parse whatever comes back. RawConn owns one
 * socket and a receive buffer. Send writes every byte. Read calls Fill until one complete response
 * is buffered, and any bytes past that response stay in the buffer for the next Read on the same
 * connection. GetOnce opens a fresh connection for a single GET.
 */
#pragma once
// A blocking HTTP/1.1 client on a raw socket, for tests that must send
// malformed or slow requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace kvz::http::testing {

// Parsed response: head holds the status line and headers up to and including the blank line;
// close is set when the head contains "connection: close" in any letter case.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  bool close = false;
};

class RawConn {
 public:
  explicit RawConn(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, which ok() reports, so callers check ok() before relying
    // on Send or Read.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    int one = 1;
    // TCP_NODELAY makes small writes, such as a deliberately unfinished header, leave at once
    // instead of being held back for coalescing.
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  bool Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so
      // Send returns false and the test process survives.
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads one response; nothing when the connection ends first or after
  // timeout_ms without progress.
  std::optional<Reply> Read(int timeout_ms = 5000, bool no_body = false) {
    for (;;) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        Reply r;
        r.head = buf_.substr(0, end + 4);
        // Offset 9 skips "HTTP/1.1 ", and atoi stops at the space after the three-digit code.
        r.status = std::atoi(r.head.c_str() + 9);
        size_t len = 0;
        std::string lower;
        for (char ch : r.head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // no_body is for HEAD replies: their Content-Length is ignored so no body bytes are
        // awaited.
        if (auto p = lower.find("content-length:"); p != std::string::npos && !no_body)
          len = std::stoul(lower.substr(p + 15));
        r.close = lower.find("connection: close") != std::string::npos;
        // An interim 100 Continue is dropped from the buffer and parsing restarts on the final
        // response behind it.
        if (r.status == 100) {
          buf_.erase(0, end + 4);
          continue;
        }
        if (buf_.size() >= end + 4 + len) {
          r.body = buf_.substr(end + 4, len);
          buf_.erase(0, end + 4 + len);
          return r;
        }
      }
      // The body is still incomplete or no blank line has been seen yet, so fetch more and rescan
      // the whole buffer.
      if (!Fill(timeout_ms)) return std::nullopt;
    }
  }

  // True when the peer closed the connection within timeout_ms.
  bool WaitClosed(int timeout_ms) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      // Data that arrives is thrown away; only EOF or a recv error counts as closed, while a poll
      // timeout returns false.
      if (n <= 0) return true;
    }
  }

  std::optional<Reply> Get(const std::string& target, const std::string& extra = "") {
    if (!Send("GET " + target + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n")) return std::nullopt;
    return Read();
  }

 private:
  bool Fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    // False on timeout, poll error, EOF or recv error, which Read turns into nullopt.
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string buf_;
};

inline std::optional<Reply> GetOnce(uint16_t port, const std::string& target, const std::string& extra = "") {
  RawConn c(port);
  if (!c.ok()) return std::nullopt;
  return c.Get(target, extra);
}

}  // namespace kvz::http::testing
