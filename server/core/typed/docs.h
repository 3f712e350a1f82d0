#pragma once
// The descriptions of typed routes, filed per engine under the method and
// the full path, for the API description to read.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/context.h"
#include "core/http/engine.h"
#include "core/typed/schema.h"

namespace kvz::typed {

// Where a route's request record comes from.
enum class Source { kNone, kBody, kQuery, kMultipart };

struct OperationDoc {
  Source source = Source::kNone;
  // The request record's schema (absent without one).
  std::function<record::ojson(Components&)> request;
  // The schema of the envelope's data.
  std::function<record::ojson(Components&)> reply;
  // The route's group checks the token (x-token).
  bool secured = false;
  // The reply is the envelope with the data above; false: the reply is
  // the schema above itself.
  bool envelope = true;
  // A reply that is not the envelope (a file) still answers a refused
  // request with the envelope.
  bool refused_in_envelope = false;
  // The reply is a page of records, and the request names its search keys.
  bool list = false;
  bool filtered = false;
  // What the reply's headers carry, by name (a file reply's outcome).
  std::vector<std::pair<std::string, std::string>> headers;
};

// Adds a reply header's description to a route already added to the group.
void DescribeHeader(http::RouterGroup* group, std::string_view method, std::string_view relative,
                    std::string name, std::string description);

// A handler and its description, ready to be added to a group.
struct Op {
  http::HandlerFunc run;
  OperationDoc doc;
};

// Adds the route to the group and files its description under the
// engine's full path. A route whose group checks the token is private.
void Add(http::RouterGroup* group, std::string_view method, std::string_view relative, Op op,
         http::HandlersChain extra = {});

void FileDoc(const http::Engine& engine, std::string_view method, std::string_view path, OperationDoc doc);
// The description of a route, if it was added as a typed route.
std::optional<OperationDoc> FindDoc(const http::Engine& engine, std::string_view method, std::string_view path);

// The token check as the numbered middlewares make it: a handler of this
// type in a group's chain makes its routes private.
struct TokenGuard {
  http::HandlerFunc check;
  void operator()(http::Context& c) const { check(c); }
};
bool ChecksToken(const http::HandlersChain& chain);

}  // namespace kvz::typed
