#include "core/router/api_record_store.h"

#include "global/db.h"
#include "global/ent.h"
#include "global/log.h"
#include "model/system/ent/client.h"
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

  bool HasApi(const std::string& path, const std::string& method) override {
    auto db = global::KVZ_DB();
    if (!db) return false;
    auto n = db.Model<model::system::SysApi>().Where("path = ? AND method = ?", path, method).Count();
    return n.ok() && *n > 0;
  }

  // The row and the rule are never apart after a kill. Where the row goes
  // into the main database with the rule, one transaction writes both.
  // Where the entity store's own file takes the row, no transaction spans
  // the two, so the rule is committed first: a kill in between leaves a
  // rule without a row, which the next recording completes (it finds no
  // row, writes it and sees the rule in place).
  Recorded CreateApiWithRule(const ApiInfo& api) override {
    auto db = global::KVZ_DB();
    if (!db) return {Error("none connected database"), Ok()};
    if (auto st = system::CasbinRuleStore(db).Migrate(); !st.ok()) return {st.error(), Ok()};
    model::system::SysApi row;
    row.Path = api.path;
    row.Description = api.description;
    row.ApiGroup = api.api_group;
    row.Method = api.method;

    if (auto held = EntityStoreHolds(api); held.ok()) {
      if (*held) return {Error(kSameApi), Ok()};
      Status rule = EnsureRule(db, api.path, api.method);
      if (!rule.ok()) return {rule.error(), Ok()};
      return {system::ApiServiceApp.CreateApi(row), Ok()};
    }

    Status st = db.Transaction([&](orm::DB& tx) -> Status {
      auto n = tx.Model<model::system::SysApi>().Unscoped().Where("path = ? AND method = ?", api.path, api.method).Count();
      if (!n.ok()) return n.error();
      if (*n > 0) return Error(kSameApi);
      if (auto c = tx.Create(row); !c.ok()) return c;
      return EnsureRule(tx, api.path, api.method);
    });
    return {st, Ok()};
  }

 private:
  static constexpr const char* kSameApi = "存在相同api";

  // Whether the entity store holds the pair; an error when the store is
  // not open or cannot be asked (then the row goes into the main database).
  static Result<bool> EntityStoreHolds(const ApiInfo& api) {
    auto client = global::KVZ_ENT_DB();
    if (!client) return Error("entity store not open");
    auto n = client->SysApis.Query()
                 .Where(ent::sysapis::PathEQ(api.path), ent::sysapis::MethodEQ(api.method))
                 .Count(ent::Context::Background());
    if (!n.ok()) return n.error();
    return *n > 0;
  }

  static Status EnsureRule(const orm::DB& db, const std::string& path, const std::string& method) {
    auto n = db.Table(kRuleTable)
                 .Where("ptype = ? AND v0 = ? AND v1 = ? AND v2 = ?", std::string("p"), std::string("888"), path, method)
                 .Count();
    if (n.ok() && *n > 0) return Ok();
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
