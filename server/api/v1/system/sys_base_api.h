#pragma once
// BaseApi: the public handlers of the `base` group. Log-in and captcha are
// defined with the user handlers (sys_user.cpp); the installation status and
// the administrator set-up with the set-up handlers (sys_initdb.cpp).
#include "core/http/context.h"

namespace kvz::v1::system {

struct BaseApi {
  void Login(http::Context& c);
  void Captcha(http::Context& c);
  void EnvStatus(http::Context& c);
  void InitAdministrator(http::Context& c);
};

}  // namespace kvz::v1::system
