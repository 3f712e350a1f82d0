// "casbin_rule": the administrator role's policy rules, one per seeded API
// route but the log-in and the e-mail example, plus the operation-record
// update, which has no API row.
#include <cstring>

#include "model/system/records.h"
#include "source/system/api.h"
#include "source/system/common.h"

namespace kvz::source {

namespace {

using model::system::CasbinRule;

// Builds the policy rules in SeedApis order, all with subject "888". It skips the two paths named
// below and adds the update rule directly after the batch-delete row. For a table of N rows the
// result has N − 2 + 1 rules.
std::vector<CasbinRule> Rules() {
  std::vector<CasbinRule> out;
  auto add = [&](const char* path, const char* method) {
    CasbinRule r;
    r.Ptype = "p";
    r.V0 = "888";
    r.V1 = path;
    r.V2 = method;
    out.push_back(std::move(r));
  };
  for (const auto& a : SeedApis()) {
    // The log-in route and the e-mail send example get no rule.
    if (std::strcmp(a.path, "/base/login") == 0 || std::strcmp(a.path, "/email/emailSend") == 0) continue;
    add(a.path, a.method);
    // The update route has no SeedApis row, so its rule is added right after this neighbour rather
    // than at the end.
    if (std::strcmp(a.path, "/sysOperationRecord/deleteSysOperationRecordByIds") == 0)
      add("/sysOperationRecord/updateSysOperationRecord", "PUT");
  }
  return out;
}

class InitCasbin final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "casbin_rule"; }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<CasbinRule>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<CasbinRule>(*db);
  }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto rules = Rules();
    // All rules are inserted in one transaction, all or none; a duplicate rule fails the whole
    // set.
    auto st = CreateAll(*db, rules);
    if (!st.ok()) return Wrap("Casbin 表 (" + InitializerName() + ") 数据初始化失败!", st.error());
    // The rules are passed on under "casbin_rule" for later seeds.
    return ctx.WithValue(InitializerName(), rules);
  }

  // Finding the ("888", "/menu/getMenu", "POST") rule stands for the whole set, because the insert
  // was all-or-none. A query error also counts as found.
  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    CasbinRule r;
    return Present(db->Model<CasbinRule>()
                       .Where("ptype = ? AND v0 = ? AND v1 = ? AND v2 = ?", "p", "888", "/menu/getMenu", "POST")
                       .First(r));
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitCasbin() { return std::make_shared<InitCasbin>(); }

}  // namespace kvz::source
