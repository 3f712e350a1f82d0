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

class InitUser final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "sys_users"; }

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
    const std::string password = global::KVZ_CONFIG()->System.DefaultPassword;
    // No built-in password stands in for a missing setting.
    if (password.empty()) return Wrap(failed, Error("system.default-password is not set"));
    auto hash = utils::BcryptHash(password);
    if (!hash.ok()) return Wrap(failed, hash.error());
    std::vector<SysUser> entities(1);
    SysUser& u = entities[0];
    u.UUID = Uuid::NewV4().String();
    u.Username = "admin";
    u.Password = *hash;
    u.NickName = "管理员";
    u.HeaderImg = std::string(kAdminAvatar);
    u.AuthorityId = 888;
    u.Phone = "N/A";
    u.Email = "N/A";
    auto st = CreateAll(*db, entities);
    if (!st.ok()) return Wrap(failed, st.error());
    InitContext next = ctx.WithValue(InitializerName(), entities);
    const auto* roles = ctx.Get<std::vector<SysAuthority>>("sys_authorities");
    if (!roles)
      return Wrap("创建 [用户-权限] 关联失败, 未找到权限表初始化数据", service::system::ErrMissingDependentContext);
    std::vector<orm::Value> keys;
    for (const auto& r : *roles) keys.emplace_back(r.AuthorityId);
    st = orm::ReplaceMany2Many(*db, u, "Authorities", keys);
    if (!st.ok()) return st.error();
    return next;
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
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitUser() { return std::make_shared<InitUser>(); }

}  // namespace kvz::source
