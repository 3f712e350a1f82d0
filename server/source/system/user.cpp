// "sys_users": the administrator "admin" with role 888; its password is
// system.default-password.
#include "config/config.h"
#include "global/config.h"
#include "model/system/identity.h"
#include "model/system/records.h"
#include "source/seeds.h"
#include "source/system/common.h"
#include "utils/bcrypt.h"
#include "utils/orm/associations.h"
#include "utils/uuid.h"

namespace kvz::source {

namespace {

using model::system::SysAuthority;
using model::system::SysChatGptOption;
using model::system::SysUser;

// The initial password: a setting, so it is checked before the set-up
// writes anything. No built-in password stands in for a missing one.
Result<std::string> InitialPasswordHash() {
  const std::string password = global::KVZ_CONFIG()->System.DefaultPassword;
  if (password.empty()) return Error("system.default-password is not set");
  return utils::BcryptHash(password);
}

class InitUser final : public SubInitializer, public ResumableInitializer {
 public:
  std::string InitializerName() const override { return "sys_users"; }

  Status CheckInputs() const override {
    auto hash = InitialPasswordHash();
    if (!hash.ok()) return hash.error();
    return Ok();
  }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<SysUser, SysChatGptOption>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<SysUser>(*db);
  }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    const std::string failed = InitializerName() + "表数据初始化失败!";
    auto hash = InitialPasswordHash();
    if (!hash.ok()) return Wrap(failed, hash.error());
    const auto* roles = ctx.Get<std::vector<SysAuthority>>("sys_authorities");
    if (!roles)
      return Wrap("创建 [用户-权限] 关联失败, 未找到权限表初始化数据", service::system::ErrMissingDependentContext);
    std::vector<SysUser> entities(1);
    SysUser& u = entities[0];
    // The user and its role link together: a set-up stopped between the two
    // would otherwise leave an "admin" without a role, which the next set-up
    // counts as missing and inserts a second time.
    bool link_failed = false;
    auto st = db->Transaction([&](orm::DB& tx) -> Status {
      // An "admin" left without its role by an earlier run is completed,
      // never doubled.
      auto found = tx.Model<SysUser>().Where("username = ?", "admin").First(u);
      if (!found.ok() && !orm::IsNotFound(found.error())) return found;
      if (!found.ok()) {
        u.UUID = Uuid::NewV4().String();
        u.Username = "admin";
        u.Password = *hash;
        u.NickName = "管理员";
        u.HeaderImg = std::string(kAdminAvatar);
        u.AuthorityId = 888;
        u.Phone = "N/A";
        u.Email = "N/A";
        if (auto c = CreateAll(tx, entities); !c.ok()) return c;
      }
      std::vector<orm::Value> keys;
      for (const auto& r : *roles) keys.emplace_back(r.AuthorityId);
      auto linked = orm::ReplaceMany2Many(tx, u, "Authorities", keys);
      link_failed = !linked.ok();
      return linked;
    });
    if (!st.ok()) return link_failed ? st.error() : Wrap(failed, st.error());
    return ctx.WithValue(InitializerName(), entities);
  }

  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    std::vector<SysUser> users(1);
    auto st = db->Model<SysUser>().Where("username = ?", "admin").First(users[0]);
    if (!st.ok()) return false;
    st = orm::PreloadMany2Many(*db, users, &SysUser::Authorities, "Authorities");
    return st.ok() && !users[0].Authorities.empty() && users[0].Authorities[0].AuthorityId == 888;
  }

  Result<InitContext> ExistingData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysUser> users(1);
    auto st = db->Model<SysUser>().Where("username = ?", "admin").First(users[0]);
    if (!st.ok()) return st.error();
    return ctx.WithValue(InitializerName(), users);
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitUser() { return std::make_shared<InitUser>(); }

}  // namespace kvz::source
