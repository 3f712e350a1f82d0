// The log-in and captcha handlers of BaseApi and the user administration
// handlers of UserApi.
#include "api/v1/system/sys_user.h"

#include <chrono>
#include <string>
#include <variant>

#include "api/v1/system/sys_base_api.h"
#include "api/v1/system/sys_grant.h"
#include "config/config.h"
#include "core/http/bind.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/log.h"
#include "model/common/request.h"
#include "model/common/response.h"
#include "model/system/request/sys_user.h"
#include "model/system/response/sys_captcha.h"
#include "model/system/response/sys_user.h"
#include "model/system/sys_jwt_blacklist.h"
#include "service/system/jwt_black_list.h"
#include "service/system/sys_captcha.h"
#include "service/system/sys_user.h"
#include "utils/claims.h"
#include "utils/jwt.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace {

using model::system::SysAuthority;
using model::system::SysUser;
using response::FailWithMessage;
using response::OkWithMessage;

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
Status CheckGrant(http::Context& c, const std::string& word, uint64_t user_id, const std::vector<uint64_t>& roles,
                  bool& answered) {
  answered = false;
  auto scope = CallerScope(c, word);
  if (!scope) {
    answered = true;
    return Error("scope");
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

// Answers a refused check; true when one was answered.
bool Refused(http::Context& c, const std::string& word, uint64_t user_id, const std::vector<uint64_t>& roles) {
  bool answered = false;
  auto st = CheckGrant(c, word, user_id, roles, answered);
  if (answered) return true;
  if (st.ok()) return false;
  Refuse(c, word, st.error());
  return true;
}

void LogError(std::string_view text, const Error& e) { global::KVZ_LOG().Error(text, {global::Err(e)}); }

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

// Issues the token of a user who passed the checks and writes the reply.
void TokenNext(http::Context& c, const SysUser& user) {
  auto j = utils::NewJWT();
  request::BaseClaims base;
  if (auto id = Uuid::Parse(user.UUID); id.ok()) base.UUID = *id;
  base.ID = user.Model.ID;
  base.Username = user.Username;
  base.NickName = user.NickName;
  base.AuthorityId = user.AuthorityId;
  auto claims = j.CreateClaims(base);
  auto token = j.CreateToken(claims);
  if (!token.ok()) {
    LogError("获取token失败!", token.error());
    FailWithMessage("获取token失败", c);
    return;
  }
  response::LoginResponse out;
  out.Token = *token;
  out.ExpiresAt = claims.Registered.ExpiresAt.value_or(0) * 1000;
  auto reply = [&] {
    record::ojson data = record::ToJson(out);
    data["user"] = UserJson(user);
    response::OkWithDetailed(data, "登录成功", c);
  };
  if (!global::KVZ_CONFIG()->System.UseMultipoint) return reply();

  const auto& jwt = kvz::system::JwtServiceApp;
  auto held = jwt.GetRedisJWT(user.Username);
  if (!held.ok()) {
    if (!held.error().is(kvz::system::kRedisNil)) {
      LogError("设置登录状态失败!", held.error());
      FailWithMessage("设置登录状态失败", c);
      return;
    }
    if (auto st = jwt.SetRedisJWT(out.Token, user.Username); !st.ok()) {
      LogError("设置登录状态失败!", st.error());
      FailWithMessage("设置登录状态失败", c);
      return;
    }
    return reply();
  }
  // Only the newest log-in of a user keeps a valid token.
  model::system::JwtBlacklist previous;
  previous.Jwt = *held;
  if (!jwt.JsonInBlacklist(previous).ok()) {
    FailWithMessage("jwt作废失败", c);
    return;
  }
  if (!jwt.SetRedisJWT(out.Token, user.Username).ok()) {
    FailWithMessage("设置登录状态失败", c);
    return;
  }
  reply();
}

}  // namespace

void BaseApi::Login(http::Context& c) {
  request::Login l;
  if (auto st = http::ShouldBindJSON(c, l); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(l, utils::LoginVerify); !st.ok()) return FailWithMessage(st.error().text(), c);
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
    return FailWithMessage("验证码错误", c);
  }
  SysUser probe;
  probe.Username = l.Username;
  probe.Password = l.Password;
  auto user = Users().Login(probe);
  if (!user.ok()) {
    LogError("登陆失败! 用户名不存在或者密码错误!", user.error());
    count_failure();
    return FailWithMessage("用户名不存在或者密码错误", c);
  }
  if (user->Enable != 1) {
    global::KVZ_LOG().Error("登陆失败! 用户被禁止登录!");
    count_failure();
    return FailWithMessage("用户被禁止登录", c);
  }
  if (reserved) ReleaseAttempt(key);
  TokenNext(c, *user);
}

void BaseApi::Captcha(http::Context& c) {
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
  if (!cap.ok()) {
    LogError("验证码获取失败!", cap.error());
    return FailWithMessage("验证码获取失败", c);
  }
  response::SysCaptchaResponse out;
  out.CaptchaId = cap->id;
  out.PicPath = cap->pic_path;
  out.CaptchaLength = cfg->Captcha.KeyLong;
  out.OpenCaptcha = demanded;
  response::OkWithDetailed(out, "验证码获取成功", c);
}

void UserApi::Register(http::Context& c) {
  request::Register r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(r, utils::RegisterVerify); !st.ok()) return FailWithMessage(st.error().text(), c);
  std::vector<uint64_t> roles{r.AuthorityId};
  roles.insert(roles.end(), r.AuthorityIds.begin(), r.AuthorityIds.end());
  {
    bool answered = false;
    auto st = CheckGrant(c, "注册失败", 0, roles, answered);
    if (answered) return;
    if (!st.ok()) {
      LogError("注册失败!", st.error());
      record::ojson data = record::ojson::object();
      data["user"] = UserJson(SysUser{});
      return response::FailWithDetailed(data, "注册失败" + st.error().text(), c);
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
  record::ojson data = record::ojson::object();
  data["user"] = UserJson(u);
  if (!st.ok()) {
    LogError("注册失败!", st.error());
    return response::FailWithDetailed(data, IsRefusal(st.error()) ? "注册失败" + st.error().text() : "注册失败", c);
  }
  response::OkWithDetailed(data, "注册成功", c);
}

void UserApi::ChangePassword(http::Context& c) {
  request::ChangePasswordReq r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(r, utils::ChangePasswordVerify); !st.ok()) return FailWithMessage(st.error().text(), c);
  SysUser u;
  u.Model.ID = utils::GetUserID(c);
  u.Password = r.Password;
  if (auto res = Users().ChangePassword(u, r.NewPassword); !res.ok()) {
    LogError("修改失败!", res.error());
    return FailWithMessage("修改失败，原密码与当前账户不符", c);
  }
  OkWithMessage("修改成功", c);
}

void UserApi::SetUserAuthority(http::Context& c) {
  request::SetUserAuth r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(r, utils::SetUserAuthorityVerify); !st.ok())
    return FailWithMessage(st.error().text(), c);
  if (auto st = Users().SetUserAuthority(utils::GetUserID(c), r.AuthorityId); !st.ok()) {
    LogError("修改失败!", st.error());
    return FailWithMessage(st.error().text(), c);
  }
  auto claims = utils::GetUserInfo(c);
  if (!claims) {
    Error e("no claims in the request");
    LogError("修改失败!", e);
    return FailWithMessage(e.text(), c);
  }
  claims->AuthorityId = r.AuthorityId;
  auto token = utils::NewJWT().CreateToken(*claims);
  if (!token.ok()) {
    LogError("修改失败!", token.error());
    return FailWithMessage(token.error().text(), c);
  }
  c.Header("new-token", *token);
  c.Header("new-expires-at", std::to_string(claims->Registered.ExpiresAt.value_or(0)));
  OkWithMessage("修改成功", c);
}

void UserApi::DeleteUser(http::Context& c) {
  request::GetById r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(r, utils::IdVerify); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (r.Uint() == utils::GetUserID(c)) return FailWithMessage("删除失败, 自杀失败", c);
  if (Refused(c, "删除失败", r.Uint(), {})) return;
  if (auto st = Users().DeleteUser(r.Uint()); !st.ok()) {
    LogError("删除失败!", st.error());
    return FailWithMessage("删除失败", c);
  }
  OkWithMessage("删除成功", c);
}

void UserApi::SetUserInfo(http::Context& c) {
  request::ChangeUserInfo r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(r, utils::IdVerify); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (Refused(c, "设置失败", r.ID, r.AuthorityIds)) return;
  if (!r.AuthorityIds.empty()) {
    if (auto st = Users().SetUserAuthorities(r.ID, r.AuthorityIds); !st.ok()) {
      LogError("设置失败!", st.error());
      return FailWithMessage(IsRefusal(st.error()) ? "设置失败" + st.error().text() : "设置失败", c);
    }
  }
  SysUser u;
  u.Model.ID = r.ID;
  u.NickName = r.NickName;
  u.HeaderImg = r.HeaderImg;
  u.Phone = r.Phone;
  u.Email = r.Email;
  u.SideMode = r.SideMode;
  u.Enable = r.Enable;
  if (auto st = Users().SetUserInfo(u); !st.ok()) {
    LogError("设置失败!", st.error());
    return FailWithMessage("设置失败", c);
  }
  OkWithMessage("设置成功", c);
}

void UserApi::SetSelfInfo(http::Context& c) {
  request::ChangeUserInfo r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  SysUser u;
  u.Model.ID = utils::GetUserID(c);  // never the body's ID
  u.NickName = r.NickName;
  u.HeaderImg = r.HeaderImg;
  u.Phone = r.Phone;
  u.Email = r.Email;
  u.SideMode = r.SideMode;
  // `enable` and the roles are never one's own to set.
  if (auto st = Users().SetSelfInfo(u); !st.ok()) {
    LogError("设置失败!", st.error());
    return FailWithMessage("设置失败", c);
  }
  OkWithMessage("设置成功", c);
}

void UserApi::SetUserAuthorities(http::Context& c) {
  request::SetUserAuthorities r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (Refused(c, "修改失败", r.ID, r.AuthorityIds)) return;
  if (auto st = Users().SetUserAuthorities(r.ID, r.AuthorityIds); !st.ok()) {
    LogError("修改失败!", st.error());
    return FailWithMessage(IsRefusal(st.error()) ? "修改失败" + st.error().text() : "修改失败", c);
  }
  OkWithMessage("修改成功", c);
}

void UserApi::ResetPassword(http::Context& c) {
  SysUser r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (Refused(c, "重置失败", r.Model.ID, {})) return;
  if (auto st = Users().ResetPassword(r.Model.ID); !st.ok()) {
    LogError("重置失败!", st.error());
    return FailWithMessage("重置失败" + st.error().text(), c);
  }
  OkWithMessage("重置成功", c);
}

void UserApi::GetUserList(http::Context& c) {
  request::PageInfo r;
  if (auto st = http::ShouldBindJSON(c, r); !st.ok()) return FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(r, utils::PageInfoVerify); !st.ok()) return FailWithMessage(st.error().text(), c);
  auto res = Users().GetUserInfoList(r);
  if (!res.ok()) {
    LogError("获取失败!", res.error());
    return FailWithMessage("获取失败", c);
  }
  response::PageResult out;
  out.List = record::ojson::array();
  for (const auto& u : res->first) out.List.push_back(UserJson(u));
  out.Total = res->second;
  out.Page = r.Page;
  out.PageSize = r.PageSize;
  response::OkWithDetailed(out, "获取成功", c);
}

void UserApi::GetUserInfo(http::Context& c) {
  auto res = Users().GetUserInfo(utils::GetUserUuid(c).String());
  if (!res.ok()) {
    LogError("获取失败!", res.error());
    return FailWithMessage("获取失败", c);
  }
  record::ojson data = record::ojson::object();
  data["userInfo"] = UserJson(*res);
  response::OkWithDetailed(data, "获取成功", c);
}

}  // namespace kvz::v1::system
