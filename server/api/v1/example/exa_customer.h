#pragma once
// CustomerApi: the customer example of the "customer" group.
#include "core/http/context.h"

namespace kvz::v1::example {

struct CustomerApi {
  void CreateExaCustomer(http::Context& c);
  void UpdateExaCustomer(http::Context& c);
  void DeleteExaCustomer(http::Context& c);
  void GetExaCustomer(http::Context& c);
  void GetExaCustomerList(http::Context& c);
};

inline CustomerApi CustomerApiApp;

}  // namespace kvz::v1::example
