/*
 * Listens on a kernel-chosen loopback port from construction and serves from one background thread
 * until destruction. A test queues status and body pairs with Reply, points its client at Url, and
 * reads back each request's head and body with Got. mu_ guards the reply queue and the record
 * list, which both threads touch. Replies are handed out in queue order, one per connection; a
 * connection that finds the queue empty gets status 500 with body "{}".
 */
#pragma once
// A tiny HTTP server on loopback for tests: it answers each request with
// the next queued reply and keeps what it received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvz::testing {

class StubHttp {
 public:
  struct Received {
    std::string head;
    std::string body;
  };

  // sin_port stays 0 from the zero initialisation, so bind picks a free port, which getsockname
  // then reads back into port_.
  StubHttp() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  // Shutting down and closing the listening socket makes the blocked accept fail, which ends Loop
  // so that join can return.
  ~StubHttp() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  // Every URL carries the /v1 path prefix.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  void Reply(int status, std::string body) {
    std::lock_guard l(mu_);
    replies_.push_back({status, std::move(body)});
  }
  // Returns a copy, so the caller can read it while the server thread keeps recording.
  std::vector<Received> Got() {
    std::lock_guard l(mu_);
    return got_;
  }

 private:
  void Loop() {
    // Serves at most 64 connections, one request each, and then the thread ends.
    for (int served = 0; served < 64; ++served) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string data;
      char buf[4096];
      size_t need = std::string::npos;
      while (true) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // If the peer closes before a full request has arrived, whatever was received is recorded
        // as is.
        if (n <= 0) break;
        data.append(buf, n);
        size_t he = data.find("\r\n\r\n");
        if (he != std::string::npos && need == std::string::npos) {
          size_t cl = 0;
          std::string head = data.substr(0, he);
          for (auto& ch : head) ch = std::tolower(static_cast<unsigned char>(ch));
          // The head is lowercased first, so the header name matches in any case; stoul skips the
          // space after the colon.
          if (auto p = head.find("content-length:"); p != std::string::npos) cl = std::stoul(head.substr(p + 15));
          // The total needed is the head, the four-byte separator and the body. For example, a
          // 100-byte head with Content-Length 20 needs 124 bytes; without the header the body
          // counts as 0 bytes.
          need = he + 4 + cl;
        }
        if (need != std::string::npos && data.size() >= need) break;
      }
      size_t he = data.find("\r\n\r\n");
      std::pair<int, std::string> reply{500, "{}"};
      {
        std::lock_guard l(mu_);
        // Without a separator, the whole data is recorded as the head and the body is empty.
        got_.push_back({data.substr(0, he), he == std::string::npos ? "" : data.substr(he + 4)});
        if (!replies_.empty()) {
          reply = replies_.front();
          replies_.pop_front();
        }
      }
      // The Connection: close header and the close below keep every connection to a single
      // exchange; the reason phrase is fixed.
      std::string out = "HTTP/1.1 " + std::to_string(reply.first) +
                        " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(reply.second.size()) + "\r\n\r\n" + reply.second;
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::deque<std::pair<int, std::string>> replies_;
  std::vector<Received> got_;
};

}  // namespace kvz::testing
