#pragma once
// ApiService: the registry of grantable API routes (sys_apis). New rows go
// through the entity store; every other operation works on KVZ_DB. Changing
// or deleting a row keeps the policy rules in step.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/common/request.h"
#include "model/system/identity.h"
#include "utils/error.h"

namespace kvz::system {

class ApiService {
 public:
  using SysApi = model::system::SysApi;

  // Inserts a row (path, description, group, method) unless the entity
  // store already holds that path with that method, soft-deleted rows
  // included ("存在相同api"). When the entity store cannot take the row (its
  // file has no registry table, or is not open), the row goes into KVZ_DB,
  // where the registry is read, unless KVZ_DB already holds the pair.
  Status CreateApi(const SysApi& api) const;
  // The first row of KVZ_DB with that path (any method); none when there is
  // none or the query fails.
  std::optional<SysApi> GetApiByPath(const std::string& path) const;
  // Soft-deletes the row with api's ID and removes every grant of its path
  // and method; the row of the rule-restoring route is kept
  // (kErrRestoreRouteKept).
  Status DeleteApi(const SysApi& api) const;
  // The page of rows matching the filter (path and description contain,
  // method and group equal), ordered by the allowed order key or by group;
  // total counts every match.
  Status GetAPIInfoList(const SysApi& filter, const request::PageInfo& info, const std::string& order, bool desc,
                        std::vector<SysApi>& list, int64_t& total) const;
  Result<std::vector<SysApi>> GetAllApis() const;
  Result<SysApi> GetApiById(int64_t id) const;
  // Rewrites the row with api's ID; the grants follow a change of path or
  // method ("存在相同api路径" when another row already has the new pair);
  // the rule-restoring route keeps its path and method.
  Status UpdateApi(const SysApi& api) const;
  // Soft-deletes the rows and removes their grants; nothing is deleted
  // when one of them is the rule-restoring route's (kErrRestoreRouteKept).
  Status DeleteApisByIds(const request::IdsReq& ids) const;
  // Reloads every policy rule from casbin_rule.
  Status FreshCasbin() const;
};

inline const ApiService ApiServiceApp{};

// The route through which the administrator role gives itself back any rule
// it lost. Its registry row is neither deleted nor moved to another path or
// method, since either would take that rule from the administrator with no
// way back through the console; the policy route refuses likewise to leave
// the administrator without it.
inline constexpr const char* kRestoreRulesPath = "/casbin/updateCasbin";
inline constexpr const char* kRestoreRulesMethod = "POST";
inline bool RestoresRules(const std::string& path, const std::string& method) {
  return path == kRestoreRulesPath && method == kRestoreRulesMethod;
}
inline constexpr const char* kErrRestoreRouteKept = "该接口用于恢复管理员的接口权限，不可删除或更改路径与方法";

// The order keys the paged list accepts (column names).
const std::vector<std::string>& ApiOrderKeys();

}  // namespace kvz::system
