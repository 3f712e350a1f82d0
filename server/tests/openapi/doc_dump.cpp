// Writes the API description of the server's whole route assembly (the
// admin, plug-in and host-module routes, as start-up builds them without a
// database) to the file named by the first argument, and checks what only
// the route table knows: every list route that takes a request names the
// search keys that filter it.
#include <cstdio>
#include <fstream>

#include "config/config.h"
#include "core/router/router.h"
#include "core/router/swagger.h"
#include "core/server.h"
#include "core/typed/docs.h"
#include "global/config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <doc.json>\n", argv[0]);
    return 2;
  }
  kvz::http::Engine& engine = kvz::core::AssembleRoutes();
  int problems = 0;
  for (const auto& r : engine.Routes()) {
    auto doc = kvz::typed::FindDoc(engine, r.method, r.path);
    if (doc && doc->list && doc->request && !doc->filtered) {
      std::fprintf(stderr, "%s %s: a list whose request names no search keys (typed::Filters)\n", r.method.c_str(),
                   r.path.c_str());
      ++problems;
    }
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << kvz::router::OpenAPIDocument(engine, kvz::global::KVZ_CONFIG()->System.RouterPrefix);
  if (!out.good()) return 1;
  return problems ? 1 : 0;
}
