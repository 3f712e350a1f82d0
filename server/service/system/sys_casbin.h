#pragma once
// CasbinService: the process-wide policy enforcer over the rows of
// casbin_rule in the main database.
#include <memory>

#include "utils/casbin/enforcer.h"

namespace kvz::system {

class CasbinService {
 public:
  // The enforcer, built on the first call that finds the main database and
  // kept from then on. While the database is absent, or when building fails
  // (each failure logged), the answer is null and a later call tries again:
  // the first request after the database set-up builds it.
  std::shared_ptr<utils::casbin::Enforcer> Casbin() const;
};

inline const CasbinService CasbinServiceApp{};

// Tests: put an enforcer in place (null: forget it, so that the next call
// builds anew).
void SetCasbinForTest(std::shared_ptr<utils::casbin::Enforcer> e);

}  // namespace kvz::system
