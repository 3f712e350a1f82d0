#pragma once
// ChatGptApi: the SQL assistant's handlers (group chatGpt).
#include "core/http/context.h"

namespace kvz::v1::system {

struct ChatGptApi {
  void CreateSK(http::Context& c);
  void GetSK(http::Context& c);
  void DeleteSK(http::Context& c);
  void GetTable(http::Context& c);
};

}  // namespace kvz::v1::system
