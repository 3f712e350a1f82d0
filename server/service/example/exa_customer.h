#pragma once
// CustomerService: the customer example; a list shows only the customers
// whose owning role is among the data authorities of the caller's role.
#include <cstdint>
#include <vector>

#include "model/common/request.h"
#include "model/example/records.h"
#include "model/system/identity.h"
#include "utils/error.h"

namespace kvz::example {

using model::example::ExaCustomer;

struct CustomerPage {
  std::vector<ExaCustomer> list;
  int64_t total = 0;
};

struct CustomerService {
  Status CreateExaCustomer(ExaCustomer e) const;
  Status DeleteExaCustomer(const ExaCustomer& e) const;
  // Writes every column of the record; inserts it under its ID when no
  // live row has that ID (a soft-deleted one is overwritten and live again).
  Status UpdateExaCustomer(const ExaCustomer& e) const;
  Result<ExaCustomer> GetExaCustomer(uint64_t id) const;
  Result<CustomerPage> GetCustomerInfoList(uint64_t authority_id, const request::PageInfo& info) const;
};

inline const CustomerService CustomerServiceApp{};

// The role "authority_id = ?" with its data authorities loaded; not-found
// is an error.
Result<model::system::SysAuthority> GetAuthorityInfo(uint64_t authority_id);

}  // namespace kvz::example
