#pragma once
// DictionaryDetailApi: the handlers of the `sysDictionaryDetail` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct DictionaryDetailApi {
  void CreateSysDictionaryDetail(http::Context& c);
  void DeleteSysDictionaryDetail(http::Context& c);
  void UpdateSysDictionaryDetail(http::Context& c);
  void FindSysDictionaryDetail(http::Context& c);
  void GetSysDictionaryDetailList(http::Context& c);
};

}  // namespace kvz::v1::system
