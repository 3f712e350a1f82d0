/*
 * Tests the mail sender's steps against a loopback SmtpSink. They cover an authenticated send with
 * header cleaning, refusals before any connection, recipient splitting and From headers, loopback
 * detection, and the error mail's handling of a trailing comma.
 */
#include "plugin/email/utils/utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugin/email/global/global.h"
#include "plugin/email/utils/smtp_sink.h"

namespace mail = kvz::email::utils;
using kvz::email::config::Email;

using kvz::email::testing::SmtpSink;

TEST(MailSender, SendsHtmlMailWithPlainAuthToLoopback) {
  SmtpSink sink;
  Email c;
  c.From = "robot@example.com";
  c.Secret = "pw";
  c.Host = "127.0.0.1";
  c.Port = sink.port();
  c.Nickname = "Robot";
  // The second recipient has blanks that ParseAddress trims. The subject holds CR LF, a header
  // line and non-ASCII text, which must come out as one encoded word.
  auto st = mail::SendWith(c, {"a@example.com", " b@example.com "}, "报错\r\nBcc: evil@x", "<b>hi</b>");
  ASSERT_TRUE(st.ok()) << st.error().text();
  auto has = [&](const std::string& s) {
    for (auto& l : sink.lines)
      if (l == s) return true;
    return false;
  };
  // The URL path "localhost" becomes the EHLO domain.
  EXPECT_TRUE(has("EHLO localhost"));
  EXPECT_TRUE(has("AUTH PLAIN AHJvYm90QGV4YW1wbGUuY29tAHB3"));  // "\0robot@example.com\0pw"
  EXPECT_TRUE(has("MAIL FROM:<robot@example.com>"));
  EXPECT_TRUE(has("RCPT TO:<b@example.com>"));
  EXPECT_NE(sink.data.find("From: Robot <robot@example.com>\r\n"), std::string::npos);
  EXPECT_NE(sink.data.find("Content-Type: text/html; charset=UTF-8"), std::string::npos);
  // The line break in the subject never starts a header of its own.
  EXPECT_EQ(sink.data.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(sink.data.find("Subject: =?UTF-8?B?"), std::string::npos);
}

TEST(MailSender, RefusesBadAddressesBeforeConnecting) {
  Email c;
  c.From = "robot@example.com";
  c.Host = "127.0.0.1";
  c.Port = 1;  // nothing listens: a connection attempt would be a different error
  EXPECT_NE(mail::SendWith(c, {"a@example.com,b@example.com"}, "s", "b").error().text().find("To"), std::string::npos);
  EXPECT_NE(mail::SendWith(c, {"a@example.com", ""}, "s", "b").error().text().find("To"), std::string::npos);
  // An empty list is refused by the To check.
  EXPECT_FALSE(mail::SendWith(c, {}, "s", "b").ok());
  c.From = "";
  EXPECT_EQ(mail::SendWith(c, {"a@example.com"}, "s", "b").error().text(), "must specify at least one From address");
}

TEST(MailSender, RecipientListsAndFromHeader) {
  EXPECT_EQ(mail::SplitRecipients("a@x,b@x,"), (std::vector<std::string>{"a@x", "b@x", ""}));
  // Splitting empty text still yields one empty piece.
  EXPECT_EQ(mail::SplitRecipients(""), (std::vector<std::string>{""}));
  Email c;
  c.From = "r@x.org";
  auto msg = mail::BuildMessage(c, {"a@x.org"}, "s", "b", "d", "<m@x>");
  // Without a nickname, the From header is the bare configured address and comes first in the
  // message.
  EXPECT_EQ(msg.rfind("From: r@x.org\r\n", 0), 0u);
  EXPECT_EQ(*mail::ParseAddress("  Name <a@b.c> "), "a@b.c");
  EXPECT_FALSE(mail::ParseAddress("a b@c").ok());
}

TEST(MailSender, OnlyLoopbackCountsAsLocal) {
  for (auto h : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) EXPECT_TRUE(mail::IsLocalHost(h)) << h;
  // Only the exact name "localhost" counts; "localhost.evil.com" and non-loopback addresses do
  // not.
  for (auto h : {"smtp.example.com", "10.0.0.1", "localhost.evil.com", "::2"}) EXPECT_FALSE(mail::IsLocalHost(h)) << h;
}

TEST(MailSender, ErrorMailDropsEmptyLastRecipient) {
  SmtpSink sink;
  Email c;
  c.From = "robot@example.com";
  c.Host = "127.0.0.1";
  c.Port = sink.port();
  c.To = "ops@example.com,";
  // ErrorToEmail reads the global settings, so they are set first.
  kvz::email::global::SetGlobalConfig(c);
  auto st = mail::ErrorToEmail("subject", "body");
  ASSERT_TRUE(st.ok()) << st.error().text();
  int rcpts = 0;
  for (auto& l : sink.lines) rcpts += l.rfind("RCPT TO:", 0) == 0;
  // The trailing comma's empty piece is dropped, which leaves exactly one RCPT command.
  EXPECT_EQ(rcpts, 1);
}
