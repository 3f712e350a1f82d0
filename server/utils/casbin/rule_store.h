#pragma once
// Policy rules and the store that keeps them. A rule is its kind ("p") and
// its fields in order: subject (role id text), path pattern, method.
#include <string>
#include <vector>

#include "utils/error.h"

namespace kvz::utils::casbin {

struct Rule {
  std::string ptype = "p";
  std::vector<std::string> fields;

  friend bool operator==(const Rule&, const Rule&) = default;
};

// Where rules live between runs (a database table in the server, memory in
// tests). Every operation is complete or changes nothing.
class RuleStore {
 public:
  virtual ~RuleStore() = default;
  // Every stored rule, in ascending row order.
  virtual Result<std::vector<Rule>> LoadPolicy() = 0;
  // Stores all the rules or none of them (a duplicate is refused).
  virtual Status AddPolicies(const std::vector<Rule>& rules) = 0;
  // Removes the rules of the kind whose fields, from field_index on, equal
  // the given values; an empty value matches anything.
  virtual Status RemoveFilteredPolicy(const std::string& ptype, size_t field_index,
                                      const std::vector<std::string>& values) = 0;
  // Removes those rules and stores the given ones in one step: on failure
  // nothing changes.
  virtual Status ReplaceFilteredPolicy(const std::string& ptype, size_t field_index,
                                       const std::vector<std::string>& values, const std::vector<Rule>& rules) = 0;
};

}  // namespace kvz::utils::casbin
