/*
 * Implements the HTTP client and the hashing and encoding helpers used by the store providers.
 * Perform creates one libcurl handle per request and feeds the body through ReadBody, from either
 * the stream or the text. It collects the reply body and lower-cased headers through WriteBody and
 * WriteHeader, and applies the optional test route. Digest and Hmac wrap OpenSSL's EVP functions.
 * libcurl's global setup runs once, and the shared route function is guarded by a mutex.
 */
#include "utils/upload/cloud_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <strings.h>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace kvz::upload::cloud {

namespace {

// call_once makes the first Perform run curl_global_init exactly once, even when threads race.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The read cursor for one transfer. text_off counts the bytes of text already handed to libcurl.
struct Body {
  const Request* req;
  size_t text_off = 0;
};

// From a stream, each call returns the bytes read, with 0 at the end; a stream gone bad aborts the
// transfer. From text, each call copies up to `want` bytes. For example, 10 bytes of text read 4
// at a time return 4, 4, 2 and then 0.
size_t ReadBody(char* buf, size_t size, size_t n, void* user) {
  auto* b = static_cast<Body*>(user);
  size_t want = size * n;
  if (b->req->stream) {
    b->req->stream->read(buf, static_cast<std::streamsize>(want));
    if (b->req->stream->bad()) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(b->req->stream->gcount());
  }
  size_t left = b->req->text.size() - b->text_off;
  size_t k = left < want ? left : want;
  std::memcpy(buf, b->req->text.data() + b->text_off, k);
  b->text_off += k;
  return k;
}

// The size test runs before appending, so the kept body can pass 4 MiB by one chunk. The full size
// is always returned so libcurl does not treat the cut as a failure.
size_t WriteBody(char* p, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  // A store's reply is small (XML or JSON); a runaway one is cut.
  if (out->size() < (4u << 20)) out->append(p, size * n);
  return size * n;
}

// Lines without a colon, such as the status line and the blank terminator, are skipped. The name
// is lower-cased and the value trimmed, so "ETag: \"x\"\r\n" becomes ("etag", "\"x\"").
size_t WriteHeader(char* p, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  std::string_view line(p, size * n);
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    out->emplace_back(std::move(name), std::string(v));
  }
  return size * n;
}

// Returns the raw digest bytes; Hex or Base64 turns them into text.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// RoutedUrl copies the route under the lock and calls it outside, so a slow route never holds the
// lock.
std::mutex g_route_mu;
std::function<std::string(const std::string&)> g_route;

// The URL to connect to, and the Host header a rerouted request must carry.
std::string RoutedUrl(const Request& req, std::string& host_header) {
  std::function<std::string(const std::string&)> route;
  {
    std::lock_guard<std::mutex> lk(g_route_mu);
    route = g_route;
  }
  if (!route) return req.url;
  std::string to = route(req.url);
  // An unchanged URL needs no Host override.
  if (to == req.url) return to;
  // A request that already carries a Host header, as every signed S3 request does, keeps it.
  for (const auto& [k, v] : req.headers)
    if (strcasecmp(k.c_str(), "host") == 0) return to;
  size_t start = req.url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  host_header = req.url.substr(start, req.url.find_first_of("/?#", start) - start);
  return to;
}

}  // namespace

namespace testing {

// An empty function restores direct connections.
void RouteRequests(std::function<std::string(const std::string& url)> route) {
  std::lock_guard<std::mutex> lk(g_route_mu);
  g_route = std::move(route);
}

}  // namespace testing

// A linear search for an exact match, so names must be lower case. The first match wins, and a
// missing header returns "", the same as an empty value.
std::string Response::Header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return v;
  return {};
}

// Each call has its own handle and header list, and both are freed before returning.
Result<Response> Perform(const Request& req) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return Error("cannot start the HTTP client");
  Response resp;
  Body body{&req};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* hdrs = nullptr;
  for (const auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
  std::string host_header;
  const std::string url = RoutedUrl(req, host_header);
  if (!host_header.empty()) hdrs = curl_slist_append(hdrs, ("Host: " + host_header).c_str());
  // libcurl would otherwise add "Expect: 100-continue" and a content type
  // of its own that the signatures do not cover.
  hdrs = curl_slist_append(hdrs, "Expect:");
  // PUT and POST count as having a body even when it is empty, so an explicit size of 0 is sent.
  // The size is body_size for a stream and the text length otherwise.
  bool has_body = req.stream || !req.text.empty() || req.method == "PUT" || req.method == "POST";
  int64_t size = req.stream ? req.body_size : static_cast<int64_t>(req.text.size());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  // No signals, so threads can call this safely. There is a 30 s connect timeout and no overall
  // time limit, and only http and https are allowed.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &resp.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &resp.headers);
  if (req.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    // PUT uses upload mode. Any other method with a body is set up as a POST and then renamed
    // through CUSTOMREQUEST.
    if (req.method == "PUT") curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    else {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &body);
    if (req.method == "PUT") curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    else curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  } else if (req.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hdrs);
  CURLcode rc = curl_easy_perform(curl);
  // The status is read even after a transport failure and stays 0 when no reply arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(curl);
  // libcurl's detailed message is preferred over the generic text for the code.
  if (rc != CURLE_OK) return Error(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  return resp;
}

// Uses the XML <Code> when there is one, and otherwise the first JSON "error" string. For example,
// a 403 with <Code>AccessDenied</Code> gives "status code: 403, AccessDenied".
Error StatusError(const Response& r) {
  std::string code = XmlValue(r.body, "Code");
  if (code.empty()) {
    // JSON replies ({"error": "..."}) carry their text under "error".
    size_t p = r.body.find("\"error\"");
    if (p != std::string::npos) {
      // Finds the opening and closing quotes of the value after the colon that follows "error".
      size_t q1 = r.body.find('"', r.body.find(':', p) + 1);
      size_t q2 = q1 == std::string::npos ? q1 : r.body.find('"', q1 + 1);
      if (q2 != std::string::npos) code = r.body.substr(q1 + 1, q2 - q1 - 1);
    }
  }
  return Error(fmt::format("status code: {}{}", r.status, code.empty() ? "" : ", " + code));
}

// Lower-case hex, two characters per byte, so a 32-byte SHA-256 gives 64 characters.
std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char ch : bytes) {
    out += d[ch >> 4];
    out += d[ch & 15];
  }
  return out;
}

std::string Sha1(std::string_view data) { return Digest(EVP_sha1(), data); }
std::string Sha256(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string HmacSha1(std::string_view key, std::string_view data) { return Hmac(EVP_sha1(), key, data); }
std::string HmacSha256(std::string_view key, std::string_view data) { return Hmac(EVP_sha256(), key, data); }

// The length is 4 per 3 input bytes, rounded up, so a 20-byte SHA-1 gives 28 characters. The
// string is then trimmed to the count EVP_EncodeBlock reports.
std::string Base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Only '+' and '/' change; the '=' padding is kept.
std::string Base64UrlSafe(std::string_view data) {
  std::string s = Base64(data);
  for (char& ch : s) {
    if (ch == '+') ch = '-';
    else if (ch == '/') ch = '_';
  }
  return s;
}

// Upper-case hex. With keep_slash, "a b/c" gives "a%20b/c"; without it, "a%20b%2Fc". Each byte of
// a multi-byte UTF-8 character is encoded separately.
std::string UriEncode(std::string_view s, bool keep_slash) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~' || (keep_slash && ch == '/')) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += d[ch >> 4];
      out += d[ch & 15];
    }
  }
  return out;
}

// Uses UTC, with fixed English names that do not depend on the locale.
std::string HttpDate(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Endpoint ParseEndpoint(std::string_view text, std::string_view default_scheme) {
  Endpoint e;
  size_t p = text.find("://");
  if (p != std::string_view::npos) {
    e.scheme = std::string(text.substr(0, p));
    text.remove_prefix(p + 3);
  } else {
    e.scheme = std::string(default_scheme);
  }
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  e.host = std::string(text);
  return e;
}

bool HostIsAddress(std::string_view host) {
  std::string h(host);
  if (!h.empty() && h.front() == '[') return true;  // an IPv6 literal
  size_t colon = h.rfind(':');
  if (colon != std::string::npos) h.resize(colon);
  if (h == "localhost") return true;
  in_addr a{};
  return inet_pton(AF_INET, h.c_str(), &a) == 1;
}

// Matches tags with no attributes and stops at the first closing tag. It returns "" when either
// tag is missing.
std::string XmlValue(std::string_view xml, std::string_view tag) {
  std::string open = "<" + std::string(tag) + ">";
  std::string close = "</" + std::string(tag) + ">";
  size_t a = xml.find(open);
  if (a == std::string_view::npos) return {};
  a += open.size();
  size_t b = xml.find(close, a);
  if (b == std::string_view::npos) return {};
  return std::string(xml.substr(a, b - a));
}

}  // namespace kvz::upload::cloud
