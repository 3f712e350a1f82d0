#pragma once
// The policy rules kept in table casbin_rule of a relational database.
#include "utils/casbin/rule_store.h"
#include "utils/orm/db.h"

namespace kvz::system {

class CasbinRuleStore : public utils::casbin::RuleStore {
 public:
  explicit CasbinRuleStore(orm::DB db) : db_(std::move(db)) {}

  // Migrates the table and creates the unique index idx_casbin_rule when no
  // index of that name exists.
  Status Migrate() const;

  Result<std::vector<utils::casbin::Rule>> LoadPolicy() override;
  Status AddPolicies(const std::vector<utils::casbin::Rule>& rules) override;
  Status RemoveFilteredPolicy(const std::string& ptype, size_t field_index,
                              const std::vector<std::string>& values) override;
  Status ReplaceFilteredPolicy(const std::string& ptype, size_t field_index, const std::vector<std::string>& values,
                               const std::vector<utils::casbin::Rule>& rules) override;

  // The same replacement inside a transaction the caller holds, so that
  // rules can change together with other rows.
  static Status ReplaceIn(const orm::DB& tx, const std::string& ptype, size_t field_index,
                          const std::vector<std::string>& values, const std::vector<utils::casbin::Rule>& rules);

 private:
  orm::DB db_;
};

}  // namespace kvz::system
