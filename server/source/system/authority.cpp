// "sys_authorities": the administrator role 888, whose data authority is
// itself.
#include "model/system/identity.h"
#include "source/system/common.h"
#include "utils/orm/associations.h"

namespace kvz::source {

namespace {

using model::system::SysAuthority;

class InitAuthority final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "sys_authorities"; }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    // Also makes the link tables of the role's relations.
    auto st = db->AutoMigrate<SysAuthority>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<SysAuthority>(*db);
  }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysAuthority> entities(1);
    SysAuthority& a = entities[0];
    a.AuthorityId = 888;
    a.AuthorityName = "超级管理员";
    a.ParentId = 0;
    a.DefaultRouter = "overview";
    auto st = CreateAll(*db, entities);
    if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
    st = orm::ReplaceMany2Many(*db, a, "DataAuthorityId", {orm::Value(uint64_t{888})});
    if (!st.ok()) return Wrap(std::string("sys_data_authority_id") + "表数据初始化失败!", st.error());
    SysAuthority self;
    self.AuthorityId = 888;
    a.DataAuthorityId = {self};
    return ctx.WithValue(InitializerName(), entities);
  }

  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    SysAuthority a;
    return Present(db->Model<SysAuthority>().Where("authority_id = ?", 888).First(a));
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitAuthority() { return std::make_shared<InitAuthority>(); }

}  // namespace kvz::source
