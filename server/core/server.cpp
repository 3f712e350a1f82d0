#include "core/server.h"

#include "core/http/engine.h"
#include "core/http/server.h"

namespace kvz::core {

std::unique_ptr<http::Server> initServer(const std::string& address, const http::Engine& engine) {
  http::ServerSettings s;
  s.addr = address;
  return std::make_unique<http::Server>(s, &engine);
}

Status RunWindowsServer() { return Ok(); }

}  // namespace kvz::core
