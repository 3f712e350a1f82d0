#pragma once
// UserApi: the handlers of the `user` group (user administration). The
// log-in and captcha handlers of the `base` group are BaseApi's, defined in
// sys_user.cpp beside these.
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/system/request/sys_user.h"
#include "model/system/response/sys_user.h"
#include "model/system/sys_user.h"

namespace kvz::v1::system {

struct UserApi {
  using SysUser = model::system::SysUser;
  // The shapes of the user replies (a user's roles carry null relation
  // lists, so the data is written by hand in these shapes).
  struct UserReply {
    SysUser user;
  };
  struct UserInfoReply {
    SysUser userInfo;
  };

  typed::Reply<typed::JsonAs<UserReply>> Register(const request::Register& r, http::Context& c);
  typed::Message ChangePassword(const request::ChangePasswordReq& r, http::Context& c);
  typed::Message SetUserAuthority(const request::SetUserAuth& r, http::Context& c);
  typed::Message DeleteUser(const request::GetById& r, http::Context& c);
  typed::Message SetUserInfo(const request::ChangeUserInfo& r, http::Context& c);
  typed::Message SetSelfInfo(const request::ChangeUserInfo& r, http::Context& c);
  typed::Message SetUserAuthorities(const request::SetUserAuthorities& r, http::Context& c);
  typed::Message ResetPassword(const SysUser& r, http::Context& c);
  typed::Reply<typed::Page<typed::JsonAs<SysUser>>> GetUserList(const request::PageInfo& r);
  typed::Reply<typed::JsonAs<UserInfoReply>> GetUserInfo(http::Context& c);
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::UserApi::UserReply, KVZ_FIELD(kvz::v1::system::UserApi::UserReply, user));
KVZ_RECORD(kvz::v1::system::UserApi::UserInfoReply, KVZ_FIELD(kvz::v1::system::UserApi::UserInfoReply, userInfo));
