#pragma once
// AuthorityBtnApi: the handlers of the `authorityBtn` group.
#include <string>

#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/system/request/sys_authority_btn.h"
#include "model/system/response/sys_authority_btn.h"

namespace kvz::v1::system {

// The query of canRemoveAuthorityBtn: the button's id, as text.
struct AuthorityBtnIdQuery {
  std::string id;
};

struct AuthorityBtnApi {
  typed::Reply<model::system::response::SysAuthorityBtnRes> GetAuthorityBtn(
      const model::system::request::SysAuthorityBtnReq& req);
  typed::Message SetAuthorityBtn(const model::system::request::SysAuthorityBtnReq& req, http::Context& c);
  typed::Message CanRemoveAuthorityBtn(const AuthorityBtnIdQuery& q, http::Context& c);
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::AuthorityBtnIdQuery, KVZ_FIELD(kvz::v1::system::AuthorityBtnIdQuery, id));
