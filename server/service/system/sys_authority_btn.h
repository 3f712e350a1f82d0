#pragma once
// AuthorityBtnService: the buttons granted to a role on one menu.
#include <string>

#include "model/system/request/sys_authority_btn.h"
#include "model/system/response/sys_authority_btn.h"
#include "utils/error.h"

namespace kvz::system {

class AuthorityBtnService {
 public:
  using Req = model::system::request::SysAuthorityBtnReq;
  // The granted numbers in stored order, duplicates included; none when
  // the role has no grant on the menu.
  Result<model::system::response::SysAuthorityBtnRes> GetAuthorityBtn(const Req& req) const;
  // Replaces the role's grants on the menu in one transaction.
  Status SetAuthorityBtn(const Req& req) const;
  // "此按钮正在被使用无法删除" while any role holds the button; removes nothing.
  Status CanRemoveAuthorityBtn(const std::string& id) const;
};

inline const AuthorityBtnService AuthorityBtnServiceApp{};

}  // namespace kvz::system
