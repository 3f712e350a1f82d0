#pragma once
// AutoCodeApi: the handlers of the generator routes of the group autoCode
// (discovery, preview, generation, packages; the plug-in handlers are
// AutoCodePlugApi's). AutoCodeHistoryApi: the history routes.
#include <string>
#include <string_view>

#include "core/http/context.h"

namespace kvz::v1::system {

struct AutoCodeApi {
  void GetDB(http::Context& c);
  void GetTables(http::Context& c);
  void GetColumn(http::Context& c);
  void PreviewTemp(http::Context& c);
  void CreateTemp(http::Context& c);
  void CreatePackage(http::Context& c);
  void GetPackage(http::Context& c);
  void DelPackage(http::Context& c);
};

struct AutoCodeHistoryApi {
  void First(http::Context& c);
  void RollBack(http::Context& c);
  void Delete(http::Context& c);
  void GetList(http::Context& c);
};

// The msg header text of the generation route: a URL query component.
std::string QueryEscape(std::string_view s);

}  // namespace kvz::v1::system
