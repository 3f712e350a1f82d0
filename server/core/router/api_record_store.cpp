#include "core/router/api_record_store.h"

#include "global/db.h"
#include "global/log.h"
#include "model/system/identity.h"
#include "service/system/casbin_rule_store.h"
#include "service/system/sys_api.h"

namespace kvz::router {

namespace {

// The policy table keeps its fixed name under any prefix.
constexpr const char* kRuleTable = "casbin_rule";

class DatabaseStore : public ApiRecordStore {
 public:
  bool DatabasePresent() override { return static_cast<bool>(global::KVZ_DB()); }

  // The registry's own look-up and create, so that module routes and the
  // api/createApi route keep one rule for duplicates and for the database
  // a row lands in.
  bool HasApiPath(const std::string& path) override {
    return system::ApiServiceApp.GetApiByPath(path).has_value();
  }

  Status CreateApi(const ApiInfo& api) override {
    model::system::SysApi row;
    row.Path = api.path;
    row.Description = api.description;
    row.ApiGroup = api.api_group;
    row.Method = api.method;
    return system::ApiServiceApp.CreateApi(row);
  }

  Result<int64_t> CountAdminRules(const std::string& path, const std::string& method) override {
    auto db = global::KVZ_DB();
    if (!db) return Error("none connected database");
    // The policy table is otherwise made only when the enforcer is first
    // built, which is after routes are registered at start.
    if (auto st = system::CasbinRuleStore(db).Migrate(); !st.ok()) return st.error();
    return db.Table(kRuleTable)
        .Where("ptype = ? AND v0 = ? AND v1 = ? AND v2 = ?", std::string("p"), std::string("888"), path, method)
        .Count();
  }

  Status InsertAdminRule(const std::string& path, const std::string& method) override {
    auto db = global::KVZ_DB();
    if (!db) return Error("none connected database");
    auto r = db.Exec(std::string("INSERT INTO ") + kRuleTable +
                         " (ptype, v0, v1, v2, v3, v4, v5) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {std::string("p"), std::string("888"), path, method, std::string(), std::string(), std::string()});
    if (!r.ok()) return r.error();
    return Ok();
  }

};

}  // namespace

std::shared_ptr<ApiRecordStore> MakeDatabaseApiRecordStore() { return std::make_shared<DatabaseStore>(); }

void UseDatabaseApiRecordStore() { SetDefaultApiRecordStore(MakeDatabaseApiRecordStore); }

}  // namespace kvz::router
