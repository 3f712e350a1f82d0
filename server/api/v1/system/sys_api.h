/*
 * Declares the handlers of the API registry. Delete, update and batch delete take the request
 * context, from which the caller's scope is read before any change is made. The other routes act
 * on their bound values alone. No instance is declared here.
 */
#pragma once
// SystemApiApi: the handlers of the `api` group (the API registry).
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/system/request/sys_api.h"
#include "model/system/response/sys_api.h"
#include "model/system/sys_api.h"

namespace kvz::v1::system {

struct SystemApiApi {
  typed::Message CreateApi(const model::system::SysApi& api);
  // The context is needed because only the administrator may delete a registry row.
  typed::Message DeleteApi(const model::system::SysApi& api, http::Context& c);
  typed::Reply<typed::Page<model::system::SysApi>> GetApiList(const model::system::request::SearchApiParams& p);
  typed::Reply<model::system::response::SysAPIResponse> GetApiById(const request::GetById& id);
  // The context lets a caller who is not the administrator be refused a change of path or method.
  typed::Message UpdateApi(const model::system::SysApi& api, http::Context& c);
  typed::Reply<model::system::response::SysAPIListResponse> GetAllApis();
  typed::Message DeleteApisByIds(const request::IdsReq& ids, http::Context& c);
  typed::Message FreshCasbin();
};

}  // namespace kvz::v1::system
