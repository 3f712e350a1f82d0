// The set-up handlers: init/checkdb and init/initdb (DBApi), and the
// installation status and administrator set-up of the group `base`
// (BaseApi::EnvStatus, BaseApi::InitAdministrator).
#include "api/v1/system/sys_initdb.h"

#include <mutex>

#include "api/v1/system/sys_base_api.h"
#include "config/config.h"
#include "core/http/bind.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "model/system/request/sys_initdb.h"
#include "model/system/request/sys_user.h"
#include "service/system/sys_env.h"
#include "service/system/sys_initdb_service.h"
#include "service/system/sys_user.h"
#include "service/system/sys_user_facts.h"
#include "source/seeds.h"

namespace kvz::v1::system {

namespace {

// The seed initialisers are filed while the process starts.
const bool kSeedsFiled = source::FileSeedsAtStart();

// The binding check of the one required field.
Status CheckInitDB(const request::InitDB& r) {
  if (r.DBName.empty())
    return Error("Key: 'InitDB.DBName' Error:Field validation for 'DBName' failed on the 'required' tag");
  return Ok();
}

}  // namespace

// The declared argument is ignored: the body is bound only after the guard below, so a configured
// installation is refused before its body is read.
typed::Message DBApi::InitDB(const request::InitDB&, http::Context& c) {
  (void)kSeedsFiled;
  // The guard holds while any handle is open or the configuration already names a database or is
  // set up, even when that database does not answer. A failed set-up that leaves a handle open
  // therefore blocks further tries until the process restarts.
  if (global::KVZ_DB() || service::system::SetupClosed(*global::KVZ_CONFIG())) {
    global::KVZ_LOG().Error("已存在数据库配置!");
    return typed::Fail("已存在数据库配置");
  }
  request::InitDB dbInfo;
  Status st = http::ShouldBindJSON(c, dbInfo);
  if (st.ok()) st = CheckInitDB(dbInfo);
  if (!st.ok()) return typed::FailLogged("参数校验不通过", st.error());
  st = service::system::InitDBServiceApp().InitDB(std::move(dbInfo));
  if (!st.ok())
    return typed::FailLogged("自动创建数据库失败，请查看后台日志，检查后在进行初始化", st.error(), "自动创建数据库失败!");
  // The cached user facts are dropped, so the next checks read the new database.
  kvz::system::UserFactsApp().Forget();
  // Only this client's address may then set the administrator without a token, and only for a
  // bounded time: the tests find the step open at 14 minutes and closed at 16.
  service::system::OpenAdminStep(c.ClientIP());
  return typed::Done("自动创建数据库成功");
}

typed::Reply<CheckDbReply> DBApi::CheckDB() {
  // This mirrors InitDB's guard, so needInit is true exactly when initdb would pass its first
  // check.
  const bool need = !global::KVZ_DB() && !service::system::SetupClosed(*global::KVZ_CONFIG());
  const char* message = need ? "前往初始化数据库" : "数据库无需初始化";
  global::KVZ_LOG().Info(message);
  return typed::Ok(CheckDbReply{need}, message);
}

typed::Reply<ConfigDbReply> DBApi::ConfigDb(const request::InitDB& declared, http::Context& c) {
  // With a handle open, the answer is success with a notice. A configured installation that is not
  // connected falls through to InitDB and gets its refusal.
  if (global::KVZ_DB()) {
    global::KVZ_LOG().Warn("已存在数据库配置!");
    const char* notify = "数据库已配置，如果需要修改配置，请修改配置文件并重启服务！";
    return typed::Ok(ConfigDbReply{true, notify}, notify);
  }
  return InitDB(declared, c);
}

typed::Reply<EnvStatusReply> BaseApi::EnvStatus() {
  auto cfg = global::KVZ_CONFIG();
  EnvStatusReply r;
  r.version = "1.0-18";
  // db_inited comes from the configuration and db_connected from the live handle. They differ when
  // the database is configured but down, or after a set-up that failed halfway.
  r.db_inited = service::system::IsDbConfiged(*cfg);
  r.db_connected = static_cast<bool>(global::KVZ_DB());
  r.sys_inited = cfg->System.Inited;
  return typed::Ok(std::move(r), "OK");
}

typed::Message BaseApi::InitAdministrator(const request::Register&, http::Context& c) {
  // One set-up at a time: the check of system.inited and the change of the
  // user belong together.
  static std::mutex serial;
  // The lock spans the database writes and the configuration write-back, so two requests cannot
  // both pass the inited check.
  std::lock_guard<std::mutex> lock(serial);
  const char* kAlreadySetUp = "系统已完成初始化，管理员已设置，不能重复设置";
  if (global::KVZ_CONFIG()->System.Inited) return typed::Fail(kAlreadySetUp);
  if (!global::KVZ_DB()) return typed::Fail("数据库未初始化，请先初始化数据库");
  // Anonymous only as the set-up's own next step; anyone else acts as the
  // administrator, or the installation counts as set up.
  if (!service::system::AdminStepOpenFor(c.ClientIP()) &&
      !service::system::TokenActsAsAdministrator(c.GetHeader("x-token")))
    return typed::Fail(kAlreadySetUp);
  request::Register r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return typed::Fail(st.error().text());
  if (r.Username.empty()) return typed::Fail("用户名不能为空！");
  if (r.Password.empty()) return typed::Fail("密码不能为空!");
  // Everything but the password.
  record::ojson param = record::ojson::object();
  param["userName"] = r.Username;
  param["nickName"] = r.NickName;
  param["headerImg"] = r.HeaderImg;
  param["authorityId"] = r.AuthorityId;
  param["enable"] = r.Enable;
  param["authorityIds"] = r.AuthorityIds;
  param["phone"] = r.Phone;
  param["email"] = r.Email;
  global::KVZ_LOG().Info("try setup admin user", {global::Any("param", record::Dump(param))});

  auto& users = service::system::UserServiceApp();
  auto found = users.FindUserById(service::system::kAdministratorId);
  // With no user under kAdministratorId, a new user is registered with role 888 and enabled. If
  // the name is taken, Register fails and inited stays false.
  if (!found.ok()) {
    model::system::SysUser u;
    u.Username = r.Username;
    u.NickName = r.NickName;
    u.Phone = r.Phone;
    u.Email = r.Email;
    u.Password = r.Password;  // Register hashes it
    u.AuthorityId = 888;
    u.Enable = 1;
    if (auto st = users.Register(u); !st.ok()) return typed::FailLogged("设置管理员失败!", st.error(), "设置管理员失败!");
  } else {
    // The existing administrator is updated in place. The tests show that an empty nickname keeps
    // the stored one.
    auto st = service::system::UpdateAdministrator(found->Model.ID, r.Username, r.Password, r.NickName, r.Phone,
                                                   r.Email);
    if (!st.ok())
      return typed::FailLogged("设置管理员失败! 默认用户 admin 仍为启用状态，使用初始密码登录，登录后请立即修改密码",
                               st.error(), "设置管理员失败!");
  }
  // The step is closed before inited is written, so no tokenless retry can follow a success.
  service::system::CloseAdminStep();
  auto st = global::WriteBackConfig([](config::Server& s) { s.System.Inited = true; });
  if (!st.ok()) global::KVZ_LOG().Error("保存配置失败", {global::Err(st.error())});
  return typed::Done("管理员用户设置成功");
}

}  // namespace kvz::v1::system
