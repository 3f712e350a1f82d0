#pragma once
// The grantable API routes every new database starts with.
#include <string>
#include <vector>

namespace kvz::source {

struct ApiRow {
  const char* group;
  const char* method;
  const char* path;
  const char* description;
};

// The 95 rows in insert order.
const std::vector<ApiRow>& SeedApis();

}  // namespace kvz::source
