#include "core/router/api_record_store.h"

#include "global/db.h"
#include "global/ent.h"
#include "global/log.h"
#include "model/system/ent/client.h"
#include "service/system/casbin_rule_store.h"
#include "utils/time.h"

namespace kvz::router {

namespace {

// The table names are fixed: neither record takes the sections' prefix.
constexpr const char* kApiTable = "sys_apis";
constexpr const char* kRuleTable = "casbin_rule";

class DatabaseStore : public ApiRecordStore {
 public:
  bool DatabasePresent() override { return static_cast<bool>(global::KVZ_DB()); }

  bool HasApiPath(const std::string& path) override {
    auto db = global::KVZ_DB();
    if (!db) return false;
    auto n = db.Table(kApiTable).Where("path = ?", path).Where("deleted_at IS NULL").Count();
    return n.ok() && *n > 0;
  }

  Status CreateApi(const ApiInfo& api) override {
    auto st = CreateInEntityStore(api);
    if (st.ok() || st.error().text() == kSameApi) return st;
    // The store's file has no such table (or is another file than the main
    // database): keep the row where the console's registry reads it.
    auto db = global::KVZ_DB();
    if (!db) return st;
    Time now = Time::Now();
    auto ins = db.Exec(std::string("INSERT INTO ") + kApiTable +
                           " (created_at, updated_at, path, description, api_group, method) VALUES (?, ?, ?, ?, ?, ?)",
                       {now, now, api.path, api.description, api.api_group, api.method});
    if (!ins.ok()) return Error(st.error().text() + "; " + ins.error().text(), st.error());
    return Ok();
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

 private:
  static constexpr const char* kSameApi = "存在相同api";

  // CreateApi of the API registry: the row goes into the entity store
  // unless the store already holds this path with this method.
  static Status CreateInEntityStore(const ApiInfo& api) {
    auto client = global::KVZ_ENT_DB();
    if (!client) return Error("entity store not open");
    auto ctx = ent::Context::Background();
    auto count = client->SysApis.Query().Where(ent::sysapis::PathEQ(api.path), ent::sysapis::MethodEQ(api.method)).Count(ctx);
    if (count.ok() && *count > 0) return Error(kSameApi);
    auto saved = client->SysApis.Create()
                     .SetAPIGroup(api.api_group)
                     .SetMethod(api.method)
                     .SetPath(api.path)
                     .SetDescription(api.description)
                     .Save(ctx);
    if (!saved.ok()) return saved.error();
    return Ok();
  }
};

}  // namespace

std::shared_ptr<ApiRecordStore> MakeDatabaseApiRecordStore() { return std::make_shared<DatabaseStore>(); }

void UseDatabaseApiRecordStore() { SetDefaultApiRecordStore(MakeDatabaseApiRecordStore); }

}  // namespace kvz::router
