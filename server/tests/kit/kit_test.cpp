/*
 * Checks the kit by itself, with no server running. RunProgram runs a shell that prints its
 * working directory and writes to both streams. Send is aimed at a one-shot listener thread that
 * records the raw request and answers with a chunked body. The checks cover the exit status,
 * separate capture of the two streams, header lookup by a differently cased name, joining of
 * chunks, and the request line and headers the client writes.
 */
#include "tests/kit/kit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace kvz::testkit;

TEST(TestKit, RunProgramReportsStatusAndStreams) {
  TempDir d;
  auto r = RunProgram({"/bin/sh", "-c", "pwd; echo oops >&2; exit 3"}, d.path(), {"KVZ_X=1"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(d.path()), std::string::npos);
  EXPECT_EQ(r.err, "oops\n");
}

TEST(TestKit, SendParsesChunkedReply) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the value-initialisation, so the kernel picks a free loopback
  // port; getsockname reads it back for Post.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 1);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string seen;
  std::thread t([&] {
    int c = accept(fd, nullptr, nullptr);
    char buf[4096];
    ssize_t n = read(c, buf, sizeof buf);
    seen.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    std::string reply = "HTTP/1.1 201 Created\r\nX-A: b\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    (void)!write(c, reply.data(), reply.size());
    close(c);
  });
  auto r = Post(ntohs(a.sin_port), "/p?q=1", "{}", {{"x-token", "t"}});
  t.join();
  close(fd);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->Header("X-A"), "b");
  EXPECT_EQ(r->body, "abcde");
  EXPECT_NE(seen.find("POST /p?q=1 HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(seen.find("x-token: t\r\n"), std::string::npos);
}
