#pragma once
// Start-up assembly of the serving phase: Redis, the stored token
// blacklist, the routes, the static trees, the host modules and the
// listener.
#include <memory>
#include <string>

#include "utils/error.h"

namespace kvz::http {
class Engine;
class Server;
}  // namespace kvz::http

namespace kvz::core {

// Builds everything the listener serves, then serves until the listener
// stops. The result is an error only when the listener could not be bound
// (start-up then ends with status 1); a graceful stop, and the old process
// of an in-place restart, return success.
Status RunWindowsServer();

// The middlewares, the admin and plug-in routes, the static trees and the
// host modules' routes on the process engine; no listener.
http::Engine& AssembleRoutes();

// The graceful-restart HTTP server for the address (":" + port) and engine
// with the fixed settings: read-header 20 s, write 20 s, header limit 1 MiB.
std::unique_ptr<http::Server> initServer(const std::string& address, const http::Engine& engine);

}  // namespace kvz::core
