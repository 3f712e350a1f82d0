#pragma once
// AuthorityMenuApi: the handlers of the `menu` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct AuthorityMenuApi {
  void GetMenu(http::Context& c);
  void GetBaseMenuTree(http::Context& c);
  void AddMenuAuthority(http::Context& c);
  void GetMenuAuthority(http::Context& c);
  void AddBaseMenu(http::Context& c);
  void DeleteBaseMenu(http::Context& c);
  void UpdateBaseMenu(http::Context& c);
  void GetBaseMenuByName(http::Context& c);
  void GetMenuList(http::Context& c);
  void ExportMenuConfig(http::Context& c);
};

inline AuthorityMenuApi AuthorityMenuApiApp;

}  // namespace kvz::v1::system
