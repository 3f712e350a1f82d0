/*
 * Declares the menu handlers and, in In, the decoded request type of each route: JSON bodies
 * checked by the named utils verifiers, or typed::None for routes that read no body. Add and
 * update share one Menu type that also verifies the nested Meta member; delete and the by-name
 * lookup share ByName.
 */
#pragma once
// AuthorityMenuApi: the handlers of the `menu` group, and the requests its
// routes declare.
#include "core/http/context.h"
#include "core/typed/reply.h"
#include "core/typed/route.h"
#include "model/common/request.h"
#include "model/system/request/sys_menu.h"
#include "model/system/response/sys_menu.h"
#include "model/system/sys_menu.h"
#include "utils/verify.h"

namespace kvz::v1::system {

struct AuthorityMenuApi {
  using BaseMenu = model::system::SysBaseMenu;
  // The requests of the routes (the route table and the tests share them).
  struct In {
    using Menu = typed::Json<BaseMenu, typed::Verify<&utils::MenuVerify>,
                             typed::VerifyAt<&BaseMenu::Meta, &utils::MenuMetaVerify>>;
    using AddMenuAuthority =
        typed::Json<model::system::request::AddMenuAuthorityInfo, typed::Verify<&utils::AuthorityIdVerify>>;
    using GetMenuAuthority = typed::Json<request::GetAuthorityId, typed::Verify<&utils::AuthorityIdVerify>>;
    using ByName = typed::Json<request::GetByName, typed::Verify<&utils::NameVerify>>;
    using Page = typed::Json<request::PageInfo, typed::Verify<&utils::PageInfoVerify>>;
    using AddBaseMenu = Menu;
    using UpdateBaseMenu = Menu;
    using DeleteBaseMenu = ByName;
    using GetBaseMenuByName = ByName;
    using GetMenuList = Page;
    using GetMenu = typed::None;
    using GetBaseMenuTree = typed::None;
    using ExportMenuConfig = typed::None;
  };

  // Handlers that check the caller's rights or role take the Context as well as the decoded
  // request.
  typed::Reply<model::system::response::SysMenusResponse> GetMenu(http::Context& c);
  typed::Reply<model::system::response::SysBaseMenusResponse> GetBaseMenuTree();
  typed::Message AddMenuAuthority(const model::system::request::AddMenuAuthorityInfo& req, http::Context& c);
  typed::Reply<model::system::response::SysMenusResponse> GetMenuAuthority(const request::GetAuthorityId& req);
  // Taken by value because the handler moves the menu into the service.
  typed::Message AddBaseMenu(BaseMenu menu, http::Context& c);
  typed::Message DeleteBaseMenu(const request::GetByName& req, http::Context& c);
  typed::Message UpdateBaseMenu(const BaseMenu& menu, http::Context& c);
  typed::Reply<model::system::response::SysBaseMenuResponse> GetBaseMenuByName(const request::GetByName& req);
  typed::Reply<typed::Page<BaseMenu>> GetMenuList(const request::PageInfo& page);
  typed::Message ExportMenuConfig();
};

// Declared inline, so every translation unit that includes this header shares this one object.
inline AuthorityMenuApi AuthorityMenuApiApp;

}  // namespace kvz::v1::system
