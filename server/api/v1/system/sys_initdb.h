#pragma once
// DBApi: the public set-up routes of the group `init` (checkdb, initdb).
#include "core/http/context.h"

namespace kvz::v1::system {

struct DBApi {
  void InitDB(http::Context& c);
  void CheckDB(http::Context& c);
  // Like InitDB, but with a database present answers success with a
  // notice; no route serves it.
  void ConfigDb(http::Context& c);
};

}  // namespace kvz::v1::system
