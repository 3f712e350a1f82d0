#pragma once
// UserApi: the handlers of the `user` group (user administration). The
// log-in and captcha handlers of the `base` group are BaseApi's, defined in
// sys_user.cpp beside these.
#include "core/http/context.h"

namespace kvz::v1::system {

struct UserApi {
  void Register(http::Context& c);
  void ChangePassword(http::Context& c);
  void SetUserAuthority(http::Context& c);
  void DeleteUser(http::Context& c);
  void SetUserInfo(http::Context& c);
  void SetSelfInfo(http::Context& c);
  void SetUserAuthorities(http::Context& c);
  void ResetPassword(http::Context& c);
  void GetUserList(http::Context& c);
  void GetUserInfo(http::Context& c);
};

}  // namespace kvz::v1::system
