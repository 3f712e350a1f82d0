#pragma once
// Middleware 7, HTTPS redirect: a request that did not come over TLS is
// answered with 301 to the same path and query over HTTPS on port 443 of
// the host the request named.
#include <optional>
#include <string>
#include <string_view>

#include "core/http/context.h"

namespace kvz::middleware {

http::HandlerFunc LoadTls();
void LoadTlsHandle(http::Context& c);

// The host of a Host header without its port ("a.example:8080" ->
// "a.example", "[::1]:80" -> "[::1]"); none when the text is no host.
std::optional<std::string> HostWithoutPort(std::string_view host_header);

}  // namespace kvz::middleware
