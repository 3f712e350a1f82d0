#pragma once
// AuthorityApi: the handlers of the `authority` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct AuthorityApi {
  void CreateAuthority(http::Context& c);
  void CopyAuthority(http::Context& c);
  void DeleteAuthority(http::Context& c);
  void UpdateAuthority(http::Context& c);
  void GetAuthorityList(http::Context& c);
  void SetDataAuthority(http::Context& c);
};

}  // namespace kvz::v1::system
