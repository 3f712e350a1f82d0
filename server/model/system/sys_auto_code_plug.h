#pragma once
// Requests of the plug-in scaffold: the plug-in and the items it declares.
// The plug-in templates address these records by their field names.
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::model::system {

struct AutoPlugInfo {
  std::string Key;
  std::string Type;
  std::string Desc;
  bool Effective() const { return !Key.empty() && !Type.empty() && !Desc.empty(); }
};

struct AutoPlugReq {
  std::string PlugName;  // as typed
  std::string Snake;     // directory name: PlugName in lower case
  std::string RouterGroup;
  bool HasGlobal = false;
  bool HasRequest = false;
  bool HasResponse = false;
  bool NeedModel = false;  // HasRequest or HasResponse
  std::vector<AutoPlugInfo> Global;
  std::vector<AutoPlugInfo> Request;
  std::vector<AutoPlugInfo> Response;

  // Drops every item that is not Effective, keeping the order.
  void CheckList();
};

}  // namespace kvz::model::system

KVZ_RECORD(kvz::model::system::AutoPlugInfo,
  KVZ_FIELD(kvz::model::system::AutoPlugInfo, Key).key("key"),
  KVZ_FIELD(kvz::model::system::AutoPlugInfo, Type).key("type"),
  KVZ_FIELD(kvz::model::system::AutoPlugInfo, Desc).key("desc"));

KVZ_RECORD(kvz::model::system::AutoPlugReq,
  KVZ_FIELD(kvz::model::system::AutoPlugReq, PlugName).key("plugName"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, Snake).key("snake"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, RouterGroup).key("routerGroup"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, HasGlobal).key("hasGlobal"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, HasRequest).key("hasRequest"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, HasResponse).key("hasResponse"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, NeedModel).key("needModel"),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, Global).key("global").omitempty(),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, Request).key("request").omitempty(),
  KVZ_FIELD(kvz::model::system::AutoPlugReq, Response).key("response").omitempty());
