#pragma once
// SystemApiApi: the handlers of the `api` group (the API registry).
#include "core/http/context.h"

namespace kvz::v1::system {

struct SystemApiApi {
  void CreateApi(http::Context& c);
  void DeleteApi(http::Context& c);
  void GetApiList(http::Context& c);
  void GetApiById(http::Context& c);
  void UpdateApi(http::Context& c);
  void GetAllApis(http::Context& c);
  void DeleteApisByIds(http::Context& c);
  void FreshCasbin(http::Context& c);
};

}  // namespace kvz::v1::system
