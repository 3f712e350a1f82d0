#pragma once
// CasbinService: the process-wide policy enforcer over the rows of
// casbin_rule in the main database.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/system/request/sys_casbin.h"
#include "utils/casbin/enforcer.h"
#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::system {

class CasbinService {
 public:
  // The enforcer, built on the first call that finds the main database and
  // kept from then on. While the database is absent, or when building fails
  // (each failure logged), the answer is null and a later call tries again:
  // the first request after the database set-up builds it.
  std::shared_ptr<utils::casbin::Enforcer> Casbin() const;
  // Whether the enforcer is built: until then a check may load the rules
  // from the database.
  bool Built() const;

  using CasbinInfo = model::system::request::CasbinInfo;

  // Replaces every rule of the role by the given grants in one step: the
  // table and the enforcer hold the old set or exactly the new one. A list
  // that is empty, names a grant twice or has an empty path or method is
  // refused with "存在相同api,添加失败,请联系管理员" and the role keeps
  // the rules it had.
  Status UpdateCasbin(uint64_t authority_id, const std::vector<CasbinInfo>& infos) const;
  // The same replacement without the checks of the list (an empty one
  // removes every rule of the role), in one transaction together with the
  // rows that `with` writes: all of it is stored, or none of it and the
  // rules stay as they were.
  Status ReplaceCasbin(uint64_t authority_id, const std::vector<CasbinInfo>& infos,
                       const std::function<Status(orm::DB& tx)>& with) const;
  // Moves every role's grant of (old path, old method) to (new path, new
  // method) in casbin_rule, then reloads the rules.
  Status UpdateCasbinApi(const std::string& old_path, const std::string& new_path, const std::string& old_method,
                         const std::string& new_method) const;
  // The role's grants as held in memory, in rule-list order; none (not an
  // empty list) when the role has no rule.
  std::optional<std::vector<CasbinInfo>> GetPolicyPathByAuthorityId(uint64_t authority_id) const;
  // Removes the rules whose fields from index v on equal the values (an
  // empty value matches anything) from the table and from memory; whether
  // any rule was removed.
  bool ClearCasbin(size_t v, const std::vector<std::string>& values) const;
  // Reloads every rule from casbin_rule; on failure the rules held before
  // stay in force.
  Status LoadPolicy() const;
};

// The error of a refused grant list.
inline constexpr const char* kSameApiAddFailed = "存在相同api,添加失败,请联系管理员";

inline const CasbinService CasbinServiceApp{};

// Tests: put an enforcer in place (null: forget it, so that the next call
// builds anew).
void SetCasbinForTest(std::shared_ptr<utils::casbin::Enforcer> e);

}  // namespace kvz::system
