#pragma once
// DictionaryApi: the handlers of the `sysDictionary` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct DictionaryApi {
  void CreateSysDictionary(http::Context& c);
  void DeleteSysDictionary(http::Context& c);
  void UpdateSysDictionary(http::Context& c);
  void FindSysDictionary(http::Context& c);
  void GetSysDictionaryList(http::Context& c);
};

}  // namespace kvz::v1::system
