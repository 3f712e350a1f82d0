// The request path up to the handlers: HTTP/1.1 framing by Beast's parser
// under the server's header limit, the target split into path and query
// and unescaped, the route look-up over static, ":name" and "*name"
// segments, redirects, static-tree paths, and binding of the query and the
// JSON body into a request record. The server's session loop itself is
// coroutine code that this compiler does not build; what it calls is here.
// Oracle: nothing ends the process, and a static file never lies outside
// its root.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <utility>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/http/bind.h"
#include "core/http/engine.h"
#include "model/common/request.h"

namespace bhttp = boost::beast::http;

namespace {

using namespace kvz;

std::unique_ptr<http::Engine> MakeEngine() {
  auto e = std::make_unique<http::Engine>();
  auto page = [](http::Context& c) {
    kvz::request::PageInfo p;
    Status st = c.Method() == "GET" ? http::ShouldBindQuery(c, p) : http::ShouldBindJSON(c, p);
    if (!st.ok()) return c.String(400, st.error().text());
    http::JSON(c, 200, p);
  };
  auto echo = [](http::Context& c) { c.String(200, c.Param("id") + "|" + c.Param("path") + "|" + c.Query("q")); };
  e->GET("/health", [](http::Context& c) { c.String(200, "ok"); });
  auto* api = e->Group("/api", {[](http::Context& c) { c.Next(); }});
  api->POST("getApiList", page);
  api->GET("getApiList", page);
  api->GET("user/:id", echo);
  api->GET("user/:id/roles", echo);
  api->DELETE("user/:id", echo);
  api->GET("files/*path", echo);
  auto* plugin = api->Group("plugin");
  plugin->GET(":id/info", echo);
  plugin->POST("email/send", page);
  e->GET("/zh/", echo);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto engine = MakeEngine();
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(1 << 20);
  parser.body_limit(1 << 20);
  boost::beast::error_code ec;
  size_t used = 0;
  const char* p = reinterpret_cast<const char*>(data);
  while (used < size && !parser.is_done()) {
    size_t n = parser.put(boost::asio::buffer(p + used, size - used), ec);
    if (ec == bhttp::error::need_more) {
      parser.put_eof(ec);
      break;
    }
    if (ec) return 0;
    if (n == 0) break;
    used += n;
  }
  if (!parser.is_done()) return 0;
  const auto& m = parser.get();
  http::Request r;
  r.method = std::string(m.method_string());
  r.target = std::string(m.target());
  std::string_view t = r.target;
  size_t q = t.find('?');
  if (q != std::string_view::npos) r.raw_query = std::string(t.substr(q + 1));
  r.path = http::UnescapeURL(t.substr(0, q), false);
  r.version = static_cast<int>(m.version());
  for (const auto& f : m) r.headers.push_back({std::string(f.name_string()), std::string(f.value())});
  r.body = m.body();

  http::RouteMatch route;
  engine->Match(r.method, r.path, route);
  http::Context c(std::move(r));
  (void)engine->MayBlock(route, c);
  engine->ServeMatched(c, route);
  (void)c.QueryPairs();
  (void)http::CleanPath(c.Req().path);
  if (auto file = http::SafeJoin("/srv/root", c.Req().path)) {
    if (*file != "/srv/root" && file->rfind("/srv/root/", 0) != 0) std::abort();
  }
  return 0;
}
