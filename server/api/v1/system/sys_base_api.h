#pragma once
// BaseApi: the public handlers of the `base` group. Log-in and captcha are
// defined with the user handlers (sys_user.cpp); the installation status and
// the administrator set-up with the set-up handlers (sys_initdb.cpp).
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/system/request/sys_initdb.h"
#include "model/system/request/sys_user.h"
#include "model/system/response/sys_captcha.h"
#include "model/system/response/sys_user.h"

namespace kvz::v1::system {

// The installation status (env_status).
struct EnvStatusReply {
  std::string version;
  bool db_inited = false;
  bool db_connected = false;
  bool sys_inited = false;
};

struct BaseApi {
  using LoginReply = typed::Reply<typed::JsonAs<response::LoginResponse>>;
  LoginReply Login(const request::Login& l, http::Context& c);
  typed::Reply<response::SysCaptchaResponse> Captcha(http::Context& c);
  typed::Reply<EnvStatusReply> EnvStatus();
  // Checks the set-up state before it reads the body (JsonByHandler).
  typed::Message InitAdministrator(const request::Register& declared, http::Context& c);
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::EnvStatusReply, KVZ_FIELD(kvz::v1::system::EnvStatusReply, version),
           KVZ_FIELD(kvz::v1::system::EnvStatusReply, db_inited),
           KVZ_FIELD(kvz::v1::system::EnvStatusReply, db_connected),
           KVZ_FIELD(kvz::v1::system::EnvStatusReply, sys_inited));
