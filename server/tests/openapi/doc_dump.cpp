// Writes the API description of the server's whole route assembly (the
// admin, plug-in and host-module routes, as start-up builds them without a
// database) to the file named by the first argument.
#include <cstdio>
#include <fstream>

#include "config/config.h"
#include "core/router/router.h"
#include "core/router/swagger.h"
#include "core/server.h"
#include "global/config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <doc.json>\n", argv[0]);
    return 2;
  }
  kvz::http::Engine& engine = kvz::core::AssembleRoutes();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << kvz::router::OpenAPIDocument(engine, kvz::global::KVZ_CONFIG()->System.RouterPrefix);
  return out.good() ? 0 : 1;
}
