#pragma once
// The small HTTP client and signing primitives the object-store providers
// share. Requests go through libcurl; bodies are streamed from the part,
// never read whole.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace kvz::upload::cloud {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body: a stream of body_size bytes, or the text when stream is null.
  std::istream* stream = nullptr;
  int64_t body_size = 0;
  std::string text;
};

struct Response {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string Header(std::string_view lower_name) const;
};

// Performs the request. A transport failure is an error; any HTTP status is
// a response (callers decide what a status means).
Result<Response> Perform(const Request& req);

// A failure text for a refused request: the status and the store's error
// code when its reply names one; never the request's headers.
Error StatusError(const Response& r);

std::string Hex(std::string_view bytes);
std::string Sha1(std::string_view data);
std::string Sha256(std::string_view data);
std::string HmacSha1(std::string_view key, std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string Base64(std::string_view data);
std::string Base64UrlSafe(std::string_view data);
// Percent-encoding of everything but RFC 3986 unreserved characters; "/"
// kept when keep_slash is set.
std::string UriEncode(std::string_view s, bool keep_slash);

// The HTTP date of a Unix time ("Mon, 02 Jan 2006 15:04:05 GMT").
std::string HttpDate(int64_t unix_seconds);

// An endpoint text split into scheme and host[:port]; a text without a
// scheme takes the default one.
struct Endpoint {
  std::string scheme;
  std::string host;
};
Endpoint ParseEndpoint(std::string_view text, std::string_view default_scheme);
// Whether a host (port aside) is an IP address or "localhost": such stores
// are addressed by path, as no bucket sub-domain can resolve.
bool HostIsAddress(std::string_view host);

// The first text between <tag> and </tag> in an XML reply.
std::string XmlValue(std::string_view xml, std::string_view tag);

namespace testing {

// Sends requests meant for a vendor's fixed hosts to a test's loopback stub:
// the function maps each request URL to the URL to connect to, and the
// request keeps the original host in its Host header. An empty function
// (the default) leaves every request as it is. Only tests set this.
void RouteRequests(std::function<std::string(const std::string& url)> route);

}  // namespace testing

}  // namespace kvz::upload::cloud
