#pragma once
// Test helper: a minimal SMTP server on loopback that offers AUTH PLAIN (and
// no TLS), takes one connection and records the dialogue.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace kvz::email::testing {

// A minimal SMTP server on loopback that offers AUTH PLAIN (and no TLS) and
// records the dialogue.
class SmtpSink {
 public:
  SmtpSink() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    th_ = std::thread([this] { Serve(); });
  }
  ~SmtpSink() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (th_.joinable()) th_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> lines;  // commands received
  std::string data;                // the message

 private:
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    auto say = [&](const std::string& s) { (void)!write(c, s.data(), s.size()); };
    say("220 sink ESMTP\r\n");
    std::string buf;
    bool in_data = false;
    char tmp[4096];
    while (true) {
      ssize_t n = read(c, tmp, sizeof tmp);
      if (n <= 0) break;
      buf.append(tmp, static_cast<size_t>(n));
      size_t p;
      while ((p = buf.find("\r\n")) != std::string::npos) {
        std::string line = buf.substr(0, p);
        buf.erase(0, p + 2);
        if (in_data) {
          if (line == ".") { in_data = false; say("250 queued\r\n"); }
          else data += line + "\r\n";
          continue;
        }
        lines.push_back(line);
        if (line.rfind("EHLO", 0) == 0) say("250-sink\r\n250 AUTH PLAIN\r\n");
        else if (line.rfind("AUTH", 0) == 0) say("235 ok\r\n");
        else if (line == "DATA") { in_data = true; say("354 go\r\n"); }
        else if (line == "QUIT") { say("221 bye\r\n"); close(c); return; }
        else say("250 ok\r\n");
      }
    }
    close(c);
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread th_;
};

}  // namespace kvz::email::testing
