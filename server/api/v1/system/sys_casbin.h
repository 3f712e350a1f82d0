/*
 * UpdateCasbin takes the request context to find the caller's grant scope.
 * GetPolicyPathByAuthorityId needs only the bound body.
 */
#pragma once
// CasbinApi: the handlers of the `casbin` group.
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/system/request/sys_casbin.h"
#include "model/system/response/sys_casbin.h"

namespace kvz::v1::system {

struct CasbinApi {
  typed::Message UpdateCasbin(const model::system::request::CasbinInReceive& in, http::Context& c);
  typed::Reply<model::system::response::PolicyPathResponse> GetPolicyPathByAuthorityId(
      const model::system::request::CasbinInReceive& in);
};

}  // namespace kvz::v1::system
