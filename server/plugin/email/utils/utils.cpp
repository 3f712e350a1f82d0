/*
 * Sends HTML mail over SMTP through libcurl. Email, ErrorToEmail and Send all end in SendWith.
 * SendWith checks the sender and every recipient with ParseAddress before any connection, builds
 * the whole message text with BuildMessage, then hands it to curl through the ReadBody callback.
 * Header text passes through HeaderSafe and, when it is not ASCII, becomes an RFC 2047 encoded
 * word. The body is base64 in lines of 76 characters. Settings come from the plug-in's global
 * copy, read at each Send call.
 */
#include "plugin/email/utils/utils.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <random>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "plugin/email/global/global.h"
#include "utils/time.h"

namespace kvz::email::utils {
namespace {

// Strips only space, tab, CR and LF from both ends; all-blank text gives an empty string.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

std::string Base64(std::string_view in) {
  // Base64 takes four characters per started group of three bytes: 5 input bytes give 4*((5+2)/3)
  // = 8.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  // Cut to the length that EVP_EncodeBlock reports.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Header values never carry control characters: a line break in a subject
// would start a header of the caller's choosing.
std::string HeaderSafe(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // CR, LF and tab each become a space, and other control bytes and DEL are dropped, so
    // "a\r\nBcc: x" becomes "a  Bcc: x" on one line.
    if (c == '\r' || c == '\n' || c == '\t') out += ' ';
    else if (c < 0x20 || c == 0x7f) continue;
    else out += static_cast<char>(c);
  }
  return out;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// RFC 2047 encoded word for non-ASCII header text.
std::string EncodeHeaderText(std::string_view s) {
  std::string safe = HeaderSafe(s);
  // Cleaning comes first, so even the encoded word never carries a line break; ASCII text is
  // returned as it is.
  if (IsAscii(safe)) return safe;
  return "=?UTF-8?B?" + Base64(safe) + "?=";
}

bool AtomChar(unsigned char c) {
  if (c >= 0x80) return true;  // internationalised addresses
  if (std::isalnum(c)) return true;
  // Other ASCII must be one of these atom specials; the dot is allowed here, and ValidAddrSpec
  // checks where it may stand.
  return std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr;
}

bool ValidAddrSpec(std::string_view a) {
  // The last "@" splits the local part from the domain, and neither may be empty: "@x", "a@" and
  // "a" all fail.
  auto at = a.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
  std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  // The local part may not start or end with a dot or hold a doubled dot.
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (unsigned char c : local)
    if (!AtomChar(c)) return false;
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos) return false;
  if (domain.front() == '[' && domain.back() == ']') return domain.size() > 2;
  for (unsigned char c : domain)
    if (!(c >= 0x80 || std::isalnum(c) || c == '-' || c == '.')) return false;
  return true;
}

// The message being uploaded, and how much of it curl has already taken.
struct Upload {
  std::string data;
  size_t pos = 0;
};

size_t ReadBody(char* buf, size_t size, size_t nmemb, void* user) {
  auto* up = static_cast<Upload*>(user);
  // Copies at most the buffer curl offers; returning 0 once pos reaches the end tells curl the
  // upload is complete.
  size_t n = std::min(size * nmemb, up->data.size() - up->pos);
  std::memcpy(buf, up->data.data() + up->pos, n);
  up->pos += n;
  return n;
}

std::string NewMessageId(std::string_view from) {
  std::random_device rd;
  auto at = from.rfind('@');
  // The id's host is the text after the sender's last "@", or "localhost" when there is none.
  std::string host = at == std::string_view::npos ? "localhost" : std::string(from.substr(at + 1));
  // Three random_device draws: the first two are joined into one 64-bit value printed as 16 hex
  // digits, and the third is padded to 8.
  return fmt::format("<{:016x}{:08x}@{}>", (static_cast<uint64_t>(rd()) << 32) | rd(), rd(), host);
}

std::string RFC5322Date() {
  Time t = Time::Now();
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto c = t.ShownCivil();
  // Counts days since the epoch in shown local time, so the weekday matches the shown date rather
  // than the UTC date.
  int64_t days_since = (t.Unix() + t.Offset()) / 86400;
  int wd = static_cast<int>(((days_since % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  int off = t.Offset();
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  // The offset is in seconds: 19800 becomes "+0530", since 19800/3600 = 5 hours and 19800/60 % 60
  // = 30 minutes.
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", days[wd], c.day, months[c.month - 1],
                     c.year, c.hour, c.min, c.sec, sign, off / 3600, (off / 60) % 60);
}

}  // namespace

Result<std::string> ParseAddress(std::string_view text) {
  std::string s = Trim(text);
  // Blank or empty text is refused before any parsing.
  if (s.empty()) return Error("mail: no address");
  std::string addr;
  auto lt = s.rfind('<');
  if (lt != std::string::npos) {
    if (s.back() != '>') return Error("mail: unclosed angle-addr");
    addr = s.substr(lt + 1, s.size() - lt - 2);
    std::string name = Trim(std::string_view(s).substr(0, lt));
    // The display name is only checked for control bytes and is not returned.
    for (unsigned char c : name)
      if (c < 0x20) return Error("mail: invalid display name");
  } else {
    addr = s;
  }
  // The error text passes through HeaderSafe so it stays on one line.
  if (!ValidAddrSpec(addr)) return Error(fmt::format("mail: invalid address \"{}\"", HeaderSafe(addr)));
  return addr;
}

std::vector<std::string> SplitRecipients(std::string_view to) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    // Every comma ends a piece, so "a,b," gives "a", "b" and "", and "" gives one empty piece;
    // pieces are not trimmed here.
    auto p = to.find(',', start);
    out.emplace_back(to.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

bool IsLocalHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  // A bracketed IPv6 literal such as "[::1]" is unwrapped before parsing.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr a4{};
  // Any IPv4 address with first octet 127 counts, such as 127.1.2.3. Names are never resolved, so
  // any name other than exactly "localhost" counts as remote.
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

std::string BuildMessage(const config::Email& c, const std::vector<std::string>& to, std::string_view subject,
                         std::string_view body, std::string_view date, std::string_view message_id) {
  // The sender header is the configured From text, cleaned. With a nickname it becomes "Nickname
  // <From>", and the nickname is encoded when it is not ASCII.
  std::string from = c.Nickname.empty() ? HeaderSafe(c.From)
                                        : fmt::format("{} <{}>", EncodeHeaderText(c.Nickname), HeaderSafe(c.From));
  std::string to_line;
  for (size_t i = 0; i < to.size(); ++i) {
    if (i) to_line += ", ";
    // The To header shows each piece as given, only trimmed and cleaned, not the bare address from
    // ParseAddress, so "Name <a@x>" keeps its name.
    to_line += HeaderSafe(Trim(to[i]));
  }
  std::string msg;
  msg += "From: " + from + "\r\n";
  msg += "To: " + to_line + "\r\n";
  msg += "Subject: " + EncodeHeaderText(subject) + "\r\n";
  msg += "Date: " + std::string(date) + "\r\n";
  msg += "Message-Id: " + std::string(message_id) + "\r\n";
  msg += "MIME-Version: 1.0\r\n";
  msg += "Content-Type: text/html; charset=UTF-8\r\n";
  msg += "Content-Transfer-Encoding: base64\r\n";
  msg += "\r\n";
  std::string b64 = Base64(body);
  // The base64 body goes in lines of at most 76 characters: a 100-character encoding yields lines
  // of 76 and 24.
  for (size_t i = 0; i < b64.size(); i += 76) msg += b64.substr(i, 76) + "\r\n";
  return msg;
}

Status SendWith(const config::Email& c, const std::vector<std::string>& to, std::string_view subject,
                std::string_view body) {
  // Every check here runs before curl starts, so bad addresses fail without a connection. The
  // first recipient that fails stops the whole send.
  if (c.From.empty()) return Error("must specify at least one From address");
  auto from = ParseAddress(c.From);
  if (!from.ok()) return from.error();
  if (to.empty()) return Error("must specify at least one To address");
  std::vector<std::string> rcpts;
  for (const auto& t : to) {
    auto a = ParseAddress(t);
    if (!a.ok()) return Error(fmt::format("failed to parse \"To\" address: {}", a.error().text()));
    rcpts.push_back(*a);
  }

  CURL* curl = curl_easy_init();
  if (!curl) return Error("mail: cannot start the SMTP client");
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* rcpt_list = nullptr;
  // Envelope recipients are the bare parsed addresses in angle brackets.
  for (const auto& r : rcpts) rcpt_list = curl_slist_append(rcpt_list, ("<" + r + ">").c_str());

  // The path of the URL names the greeting (EHLO) domain.
  std::string url = fmt::format("{}://{}:{}/localhost", c.IsSSL ? "smtps" : "smtp", c.Host, c.Port);
  // The whole message is built before the transfer; up must outlive curl_easy_perform, because
  // ReadBody reads from it.
  Upload up{BuildMessage(c, to, subject, body, RFC5322Date(), NewMessageId(*from)), 0};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + *from + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt_list);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &up);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // The SMTP user name is the configured From text as written, not the parsed address.
  curl_easy_setopt(curl, CURLOPT_USERNAME, c.From.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, c.Secret.c_str());
  curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  // SASL_IR sends the PLAIN credentials on the AUTH line itself, in one round trip.
  curl_easy_setopt(curl, CURLOPT_SASL_IR, 1L);
  // With IsSSL, the smtps scheme already wraps the connection in TLS, so the STARTTLS policy is
  // only set for plain smtp.
  if (!c.IsSSL) {
    // STARTTLS whenever the server offers it; a remote server must offer
    // it, since the password may not travel in the clear.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, IsLocalHost(c.Host) ? static_cast<long>(CURLUSESSL_TRY)
                                                                 : static_cast<long>(CURLUSESSL_ALL));
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(rcpt_list);
  curl_easy_cleanup(curl);
  // The error buffer's detailed text is preferred; curl's generic text for the code is used when
  // the buffer stays empty.
  if (rc != CURLE_OK) return Error(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  return {};
}

Status Send(const std::vector<std::string>& to, std::string_view subject, std::string_view body) {
  // Settings are read at each call, so a SetGlobalConfig made in between takes effect for the next
  // send.
  return SendWith(global::GlobalConfig(), to, subject, body);
}

Status Email(std::string_view to, std::string_view subject, std::string_view body) {
  // No pieces are dropped: "a@x," sends to "a@x" and "", and the empty piece fails to parse, so
  // nothing is sent.
  return Send(SplitRecipients(to), subject, body);
}

Status ErrorToEmail(std::string_view subject, std::string_view body) {
  auto to = SplitRecipients(global::GlobalConfig().To);
  // Only one trailing empty piece is removed: "ops@x," sends to ops@x. An empty To leaves no
  // recipient, which SendWith refuses.
  if (!to.empty() && to.back().empty()) to.pop_back();
  return Send(to, subject, body);
}

}  // namespace kvz::email::utils
