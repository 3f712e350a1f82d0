#pragma once
// Test helper: runs a host-module handler the way its typed route does
// (bind, check, call, envelope), without a router.
#include <string>

#include "core/http/context.h"
#include "modules/frame/reply.h"

#include <gtest/gtest.h>

namespace kvz::router::testing {

// Any module handler, as the request handler its route runs.
struct ModuleHandler {
  template <class F>
  ModuleHandler(F* fn) : run(modules::Handler(fn).run) {}  // NOLINT: tables list plain handler names
  http::HandlerFunc run;
};

// Runs the handler on a POST request with the body, expects HTTP 200 (every
// reply of the modules is the envelope) and returns the reply body.
inline std::string PostToHandler(const ModuleHandler& handler, const std::string& body = "") {
  http::Request req;
  req.method = "POST";
  req.body = body;
  http::Context c(std::move(req));
  handler.run(c);
  EXPECT_EQ(c.StatusCode(), 200);
  return c.ResponseBody();
}

}  // namespace kvz::router::testing
