// The log-in and captcha handlers of BaseApi and the user administration
// handlers of UserApi.
#include "api/v1/system/sys_user.h"

#include <chrono>
#include <thread>
#include <string>
#include <variant>

#include "api/v1/system/sys_base_api.h"
#include "api/v1/system/sys_grant.h"
#include "config/config.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/log.h"
#include "model/common/request.h"
#include "model/system/request/sys_user.h"
#include "model/system/response/sys_captcha.h"
#include "model/system/response/sys_user.h"
#include "model/system/sys_jwt_blacklist.h"
#include "service/system/jwt_black_list.h"
#include "service/system/sys_captcha.h"
#include "service/system/sys_env.h"
#include "service/system/sys_user_facts.h"
#include "service/system/sys_user.h"
#include "utils/claims.h"
#include "utils/jwt.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace {

using model::system::SysAuthority;
using model::system::SysUser;

service::system::UserService& Users() { return service::system::UserServiceApp(); }

// Refusals of what the caller may give, and of unknown roles, name their
// reason after the route's failure word; other failures keep the route's
// fixed text.
bool IsRefusal(const Error& e) {
  for (const char* t : {kvz::system::kErrRoleNotGrantable, kvz::system::kErrUserNotManageable,
                        kvz::system::kErrRoleUnknown})
    if (e.text() == t) return true;
  return false;
}

// The caller may give these roles and edit this user (user id 0: no user).
// A scope that cannot be read comes back in `unread`.
Status CheckGrant(http::Context& c, uint64_t user_id, const std::vector<uint64_t>& roles,
                  std::optional<Error>& unread) {
  auto scope = CallerScopeOf(c);
  if (!scope) {
    unread = scope.error();
    return scope.error();
  }
  if (auto st = scope->CheckRoles(roles); !st.ok()) return st;
  if (user_id != 0) {
    // Oneself is not below oneself: one's own profile goes through
    // setSelfInfo, which never touches roles or `enable`.
    if (!scope->Admin() && user_id == utils::GetUserID(c)) return Error(kvz::system::kErrUserNotManageable);
    if (auto st = scope->CheckUser(user_id); !st.ok()) return st;
  }
  return Ok();
}

// The refusal of a check, if it refuses.
std::optional<typed::Message> Refused(http::Context& c, const std::string& word, uint64_t user_id,
                                      const std::vector<uint64_t>& roles,
                                      std::source_location where = std::source_location::current()) {
  std::optional<Error> unread;
  auto st = CheckGrant(c, user_id, roles, unread);
  if (st.ok()) return std::nullopt;
  return Refusal(word, st.error(), where);
}

void LogError(const std::string& text, const Error& e, std::source_location where = std::source_location::current()) {
  typed::LogFailure(text, e, where);
}
using typed::FailLogged;

// A role's own relation lists are never loaded with a user: they are sent
// as null, not as empty lists.
void NullRoleLists(record::ojson& role) {
  if (!role.is_object()) return;
  for (const char* k : {"dataAuthorityId", "children", "menus"})
    if (auto it = role.find(k); it != role.end() && it->is_array() && it->empty()) *it = nullptr;
}

record::ojson UserJson(const SysUser& u) {
  record::ojson j = record::ToJson(u);
  if (auto it = j.find("authority"); it != j.end()) NullRoleLists(*it);
  if (auto it = j.find("authorities"); it != j.end() && it->is_array())
    for (auto& r : *it) NullRoleLists(r);
  return j;
}

// The log-in failure counter of the client address: the value read now (0
// when absent); a missing counter is created with 1 for the configured
// lifetime.
int64_t ReadFailureCounter(const std::string& key, int64_t timeout_seconds) {
  auto v = global::BlackCache().Get(key);
  if (!v) {
    global::BlackCache().Set(key, int64_t{1}, std::chrono::seconds(timeout_seconds));
    return 0;
  }
  if (auto* n = std::get_if<int64_t>(&*v)) return *n;
  return 0;
}

// Raising a counter that has just expired does nothing.
void RaiseFailureCounter(const std::string& key) { (void)global::BlackCache().Increment(key, 1); }

bool CaptchaDemanded(int64_t open_captcha, int64_t counter) { return open_captcha == 0 || counter > open_captcha; }

// A log-in attempt without a captcha is counted before the password is
// checked: the counter is read and, when no captcha is demanded, raised by
// one in the same step, so that a burst of parallel attempts from one
// address reaches the password check at most as often as the limit allows.
// True when such an attempt was reserved; false when the captcha is
// demanded.
bool ReserveFreeAttempt(const std::string& key, int64_t open_captcha, int64_t timeout_seconds) {
  bool reserved = false;
  global::BlackCache().UpdateCounter(key, std::chrono::seconds(timeout_seconds),
                                     [&](std::optional<int64_t> cur) -> std::optional<int64_t> {
                                       // A missing counter starts at 1 and reads as 0.
                                       if (CaptchaDemanded(open_captcha, cur.value_or(0)))
                                         return cur ? std::nullopt : std::optional<int64_t>(1);
                                       reserved = true;
                                       return cur.value_or(1) + 1;
                                     });
  return reserved;
}

// A reserved attempt that did not fail gives its count back: a success
// leaves the counter as it was.
void ReleaseAttempt(const std::string& key) { (void)global::BlackCache().Increment(key, -1); }

// A token's not-before is the whole second of its making, and a token whose
// not-before is the second of the user's last password change counts as
// made before it: a log-in within that second waits for the next one (at
// most a second, on the worker pool), so that its token is not refused.
void WaitPastPasswordChange(uint64_t user_id) {
  auto& facts = kvz::system::UserFactsApp();
  if (!facts.Ready()) (void)facts.Load();
  const int64_t changed = facts.PasswordChangedAt(user_id);
  if (changed == 0) return;
  const auto next = std::chrono::system_clock::time_point(std::chrono::seconds(changed + 1));
  auto now = std::chrono::system_clock::now();
  // A change stamped further ahead (the clock was set back) is not waited
  // for: that token is refused and the user logs in again.
  if (now >= next || next - now > std::chrono::milliseconds(1100)) return;
  std::this_thread::sleep_until(next + std::chrono::milliseconds(1));
}

// Issues the token of a user who passed the checks.
typed::Reply<typed::JsonAs<response::LoginResponse>> TokenNext(const SysUser& user) {
  WaitPastPasswordChange(user.Model.ID);
  auto j = utils::NewJWT();
  request::BaseClaims base;
  if (auto id = Uuid::Parse(user.UUID); id.ok()) base.UUID = *id;
  base.ID = user.Model.ID;
  base.Username = user.Username;
  base.NickName = user.NickName;
  base.AuthorityId = user.AuthorityId;
  auto claims = j.CreateClaims(base);
  auto token = j.CreateToken(claims);
  if (!token.ok()) return FailLogged("获取token失败", token.error());
  response::LoginResponse out;
  out.Token = *token;
  out.ExpiresAt = claims.Registered.ExpiresAt.value_or(0) * 1000;
  auto reply = [&]() -> typed::Reply<typed::JsonAs<response::LoginResponse>> {
    record::ojson data = record::ToJson(out);
    data["user"] = UserJson(user);
    return typed::Ok(typed::JsonAs<response::LoginResponse>{std::move(data)}, "登录成功");
  };
  if (!global::KVZ_CONFIG()->System.UseMultipoint) return reply();

  const auto& jwt = kvz::system::JwtServiceApp;
  auto held = jwt.GetRedisJWT(user.Username);
  if (!held.ok()) {
    if (!held.error().is(kvz::system::kRedisNil)) return FailLogged("设置登录状态失败", held.error());
    if (auto st = jwt.SetRedisJWT(out.Token, user.Username); !st.ok()) return FailLogged("设置登录状态失败", st.error());
    return reply();
  }
  // Only the newest log-in of a user keeps a valid token.
  model::system::JwtBlacklist previous;
  previous.Jwt = *held;
  if (!jwt.JsonInBlacklist(previous).ok()) return typed::Fail("jwt作废失败");
  if (!jwt.SetRedisJWT(out.Token, user.Username).ok()) return typed::Fail("设置登录状态失败");
  return reply();
}

}  // namespace

BaseApi::LoginReply BaseApi::Login(const request::Login& l, http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  const std::string key = c.ClientIP();
  const bool reserved = ReserveFreeAttempt(key, cfg->Captcha.OpenCaptcha, cfg->Captcha.OpenCaptchaTimeOut);
  // A failure is counted once: by the reservation, or by a raise when the
  // captcha was demanded.
  auto count_failure = [&] {
    if (!reserved) RaiseFailureCounter(key);
  };
  if (!reserved && !kvz::system::CaptchaAnswerStore().Verify(l.CaptchaId, l.Captcha)) {
    RaiseFailureCounter(key);
    return typed::Fail("验证码错误");
  }
  SysUser probe;
  probe.Username = l.Username;
  probe.Password = l.Password;
  auto user = Users().Login(probe);
  if (!user.ok()) {
    LogError("登陆失败! 用户名不存在或者密码错误!", user.error());
    count_failure();
    return typed::Fail("用户名不存在或者密码错误");
  }
  if (user->Enable != 1) {
    global::KVZ_LOG().Error("登陆失败! 用户被禁止登录!");
    count_failure();
    return typed::Fail("用户被禁止登录");
  }
  if (reserved) ReleaseAttempt(key);
  service::system::CloseAdminStep();
  return TokenNext(*user);
}

typed::Reply<response::SysCaptchaResponse> BaseApi::Captcha(http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  int64_t counter = ReadFailureCounter(c.ClientIP(), cfg->Captcha.OpenCaptchaTimeOut);
  bool demanded = CaptchaDemanded(cfg->Captcha.OpenCaptcha, counter);
  kvz::system::DigitCaptchaOptions o;
  o.length = cfg->Captcha.KeyLong;
  o.width = cfg->Captcha.ImgWidth;
  o.height = cfg->Captcha.ImgHeight;
  o.max_skew = 0.7;
  o.dot_count = 80;
  auto cap = kvz::system::GenerateDigitCaptcha(kvz::system::CaptchaAnswerStore(), o);
  if (!cap.ok()) return FailLogged("验证码获取失败", cap.error());
  response::SysCaptchaResponse out;
  out.CaptchaId = cap->id;
  out.PicPath = cap->pic_path;
  out.CaptchaLength = cfg->Captcha.KeyLong;
  out.OpenCaptcha = demanded;
  return typed::Ok(std::move(out), "验证码获取成功");
}

namespace {
typed::JsonAs<UserApi::UserReply> UserData(const SysUser& u) {
  record::ojson data = record::ojson::object();
  data["user"] = UserJson(u);
  return {std::move(data)};
}
}  // namespace

typed::Reply<typed::JsonAs<UserApi::UserReply>> UserApi::Register(const request::Register& r, http::Context& c) {
  std::vector<uint64_t> roles{r.AuthorityId};
  roles.insert(roles.end(), r.AuthorityIds.begin(), r.AuthorityIds.end());
  {
    std::optional<Error> unread;
    auto st = CheckGrant(c, 0, roles, unread);
    if (unread) return Refusal("注册失败", *unread);
    if (!st.ok()) {
      LogError("注册失败!", st.error());
      return typed::FailWith(UserData(SysUser{}), "注册失败" + st.error().text());
    }
  }
  SysUser u;
  u.Username = r.Username;
  u.NickName = r.NickName;
  u.Password = r.Password;
  u.HeaderImg = r.HeaderImg;
  u.AuthorityId = r.AuthorityId;
  u.Enable = r.Enable;
  u.Phone = r.Phone;
  u.Email = r.Email;
  for (uint64_t id : r.AuthorityIds) {
    SysAuthority a;
    a.AuthorityId = id;
    u.Authorities.push_back(std::move(a));
  }
  auto st = Users().Register(u);
  if (!st.ok()) {
    LogError("注册失败!", st.error());
    return typed::FailWith(UserData(u), IsRefusal(st.error()) ? "注册失败" + st.error().text() : "注册失败");
  }
  return typed::Ok(UserData(u), "注册成功");
}

typed::Message UserApi::ChangePassword(const request::ChangePasswordReq& r, http::Context& c) {
  SysUser u;
  u.Model.ID = utils::GetUserID(c);
  u.Password = r.Password;
  if (auto res = Users().ChangePassword(u, r.NewPassword); !res.ok())
    return FailLogged("修改失败，原密码与当前账户不符", res.error(), "修改失败!");
  return typed::Done("修改成功");
}

typed::Message UserApi::SetUserAuthority(const request::SetUserAuth& r, http::Context& c) {
  if (auto st = Users().SetUserAuthority(utils::GetUserID(c), r.AuthorityId); !st.ok())
    return FailLogged(st.error().text(), st.error(), "修改失败!");
  auto claims = utils::GetUserInfo(c);
  if (!claims) {
    Error e("no claims in the request");
    return FailLogged(e.text(), e, "修改失败!");
  }
  claims->AuthorityId = r.AuthorityId;
  auto token = utils::NewJWT().CreateToken(*claims);
  if (!token.ok()) return FailLogged(token.error().text(), token.error(), "修改失败!");
  c.Header("new-token", *token);
  c.Header("new-expires-at", std::to_string(claims->Registered.ExpiresAt.value_or(0)));
  return typed::Done("修改成功");
}

typed::Message UserApi::DeleteUser(const request::GetById& r, http::Context& c) {
  if (r.Uint() == utils::GetUserID(c)) return typed::Fail("删除失败, 自杀失败");
  if (auto refused = Refused(c, "删除失败", r.Uint(), {})) return *refused;
  if (auto st = Users().DeleteUser(r.Uint()); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message UserApi::SetUserInfo(const request::ChangeUserInfo& r, http::Context& c) {
  if (auto refused = Refused(c, "设置失败", r.ID, r.AuthorityIds)) return *refused;
  if (!r.AuthorityIds.empty()) {
    if (auto st = Users().SetUserAuthorities(r.ID, r.AuthorityIds); !st.ok())
      return FailLogged(IsRefusal(st.error()) ? "设置失败" + st.error().text() : "设置失败", st.error(), "设置失败!");
  }
  SysUser u;
  u.Model.ID = r.ID;
  u.NickName = r.NickName;
  u.HeaderImg = r.HeaderImg;
  u.Phone = r.Phone;
  u.Email = r.Email;
  u.SideMode = r.SideMode;
  u.Enable = r.Enable;
  if (auto st = Users().SetUserInfo(u); !st.ok()) return FailLogged("设置失败", st.error());
  return typed::Done("设置成功");
}

typed::Message UserApi::SetSelfInfo(const request::ChangeUserInfo& r, http::Context& c) {
  SysUser u;
  u.Model.ID = utils::GetUserID(c);  // never the body's ID
  u.NickName = r.NickName;
  u.HeaderImg = r.HeaderImg;
  u.Phone = r.Phone;
  u.Email = r.Email;
  u.SideMode = r.SideMode;
  // `enable` and the roles are never one's own to set.
  if (auto st = Users().SetSelfInfo(u); !st.ok()) return FailLogged("设置失败", st.error());
  return typed::Done("设置成功");
}

typed::Message UserApi::SetUserAuthorities(const request::SetUserAuthorities& r, http::Context& c) {
  if (auto refused = Refused(c, "修改失败", r.ID, r.AuthorityIds)) return *refused;
  if (auto st = Users().SetUserAuthorities(r.ID, r.AuthorityIds); !st.ok())
    return FailLogged(IsRefusal(st.error()) ? "修改失败" + st.error().text() : "修改失败", st.error(), "修改失败!");
  return typed::Done("修改成功");
}

typed::Message UserApi::ResetPassword(const SysUser& r, http::Context& c) {
  if (auto refused = Refused(c, "重置失败", r.Model.ID, {})) return *refused;
  if (auto st = Users().ResetPassword(r.Model.ID); !st.ok())
    return FailLogged("重置失败" + st.error().text(), st.error(), "重置失败!");
  return typed::Done("重置成功");
}

typed::Reply<typed::Page<typed::JsonAs<SysUser>>> UserApi::GetUserList(const request::PageInfo& r) {
  auto res = Users().GetUserInfoList(r);
  if (!res.ok()) return FailLogged("获取失败", res.error());
  std::vector<typed::JsonAs<SysUser>> list;
  for (const auto& u : res->first) list.push_back({UserJson(u)});
  return typed::Ok(typed::MakePage(std::move(list), res->second, r.Page, r.PageSize), "获取成功");
}

typed::Reply<typed::JsonAs<UserApi::UserInfoReply>> UserApi::GetUserInfo(http::Context& c) {
  auto res = Users().GetUserInfo(utils::GetUserUuid(c).String());
  if (!res.ok()) return FailLogged("获取失败", res.error());
  record::ojson data = record::ojson::object();
  data["userInfo"] = UserJson(*res);
  return typed::Ok(typed::JsonAs<UserInfoReply>{std::move(data)}, "获取成功");
}

}  // namespace kvz::v1::system
