#pragma once
// AuthorityBtnApi: the handlers of the `authorityBtn` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct AuthorityBtnApi {
  void GetAuthorityBtn(http::Context& c);
  void SetAuthorityBtn(http::Context& c);
  void CanRemoveAuthorityBtn(http::Context& c);
};

}  // namespace kvz::v1::system
