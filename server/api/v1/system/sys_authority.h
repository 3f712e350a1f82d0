/*
 * Declares the role handlers. Role and RoleReply shorten the signatures. Every route except the
 * list takes the context, from which the caller's scope is read. No instance is declared here.
 */
#pragma once
// AuthorityApi: the handlers of the `authority` group.
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/system/response/sys_authority.h"
#include "model/system/sys_authority.h"

namespace kvz::v1::system {

struct AuthorityApi {
  using Role = model::system::SysAuthority;
  using RoleReply = typed::Reply<model::system::response::SysAuthorityResponse>;
  // The reply carries the created role on success.
  RoleReply CreateAuthority(const Role& a, http::Context& c);
  RoleReply CopyAuthority(const model::system::response::SysAuthorityCopyResponse& copy, http::Context& c);
  typed::Message DeleteAuthority(const Role& a, http::Context& c);
  RoleReply UpdateAuthority(const Role& a, http::Context& c);
  // This is the only route without a context, so it cannot depend on the caller.
  typed::Reply<typed::Page<Role>> GetAuthorityList(const request::PageInfo& info);
  typed::Message SetDataAuthority(const Role& a, http::Context& c);
};

}  // namespace kvz::v1::system
