// "sys_authorities": the administrator role 888, whose data authority is
// itself.
#include "model/system/identity.h"
#include "source/system/common.h"
#include "utils/orm/associations.h"

namespace kvz::source {

namespace {

using model::system::SysAuthority;

// Also resumable: when role 888 is already stored, ExistingData hands it to later seeds in place
// of InitializeData's entities.
class InitAuthority final : public SubInitializer, public ResumableInitializer {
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
    // The role and its data authority together: a role left without it by
    // a stopped set-up would count as seeded and never get it.
    bool link_failed = false;
    // The role row and its data-authority link commit together, so a stopped set-up never leaves
    // role 888 without its link.
    auto st = db->Transaction([&](orm::DB& tx) -> Status {
      if (auto c = CreateAll(tx, entities); !c.ok()) return c;
      auto linked = orm::ReplaceMany2Many(tx, a, "DataAuthorityId", {orm::Value(uint64_t{888})});
      // Records which step failed, so the message names "sys_data_authority_id" for a failed link
      // and "sys_authorities" for a failed insert.
      link_failed = !linked.ok();
      return linked;
    });
    if (!st.ok())
      return Wrap(std::string(link_failed ? "sys_data_authority_id" : InitializerName().c_str()) + "表数据初始化失败!",
                  st.error());
    // After the commit, the in-memory role gets the self link the transaction wrote, so the copy
    // passed on under "sys_authorities" carries DataAuthorityId {888}.
    SysAuthority self;
    self.AuthorityId = 888;
    a.DataAuthorityId = {self};
    return ctx.WithValue(InitializerName(), entities);
  }

  // Only the role row is probed. Present counts a query error as found.
  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    SysAuthority a;
    return Present(db->Model<SysAuthority>().Where("authority_id = ?", 888).First(a));
  }

  // Reads stored role 888 so that "sys_authorities" holds one role, as after seeding. A missing
  // row returns the not-found error instead of an empty list.
  Result<InitContext> ExistingData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysAuthority> roles(1);
    auto st = db->Model<SysAuthority>().Where("authority_id = ?", 888).First(roles[0]);
    if (!st.ok()) return st.error();
    return ctx.WithValue(InitializerName(), roles);
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitAuthority() { return std::make_shared<InitAuthority>(); }

}  // namespace kvz::source
