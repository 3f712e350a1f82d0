/*
 * Declares the customer handlers as a stateless struct with one shared inline instance. The routes
 * call that instance's methods, passing the bound body record, and the request context where the
 * caller's identity is read.
 */
#pragma once
// CustomerApi: the customer example of the "customer" group.
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/example/records.h"
#include "model/example/response/response.h"

namespace kvz::v1::example {

struct CustomerApi {
  // The record is taken by value because the handler overwrites its owner fields before saving.
  typed::Message CreateExaCustomer(model::example::ExaCustomer customer, http::Context& c);
  typed::Message UpdateExaCustomer(const model::example::ExaCustomer& customer);
  typed::Message DeleteExaCustomer(const model::example::ExaCustomer& customer);
  typed::Reply<model::example::response::ExaCustomerResponse> GetExaCustomer(const model::example::ExaCustomer& customer);
  typed::Reply<typed::Page<model::example::ExaCustomer>> GetExaCustomerList(const request::PageInfo& info,
                                                                            http::Context& c);
};

// Being inline, this is a single instance across every unit that includes the header.
inline CustomerApi CustomerApiApp;

}  // namespace kvz::v1::example
