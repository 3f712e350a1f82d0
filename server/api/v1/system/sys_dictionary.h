/*
 * The reply record of findSysDictionary and the handler declarations. Create takes the dictionary
 * by value, so the handler can move it into the service.
 */
#pragma once
// DictionaryApi: the handlers of the `sysDictionary` group.
#include "core/typed/reply.h"
#include "model/system/request/sys_dictionary.h"
#include "model/system/sys_dictionary.h"

namespace kvz::v1::system {

// The data of findSysDictionary.
struct DictionaryReply {
  // Serialized under the key resysDictionary, spelled exactly as the member.
  model::system::SysDictionary resysDictionary;
};

struct DictionaryApi {
  typed::Message CreateSysDictionary(model::system::SysDictionary dict);
  typed::Message DeleteSysDictionary(const model::system::SysDictionary& dict);
  typed::Message UpdateSysDictionary(const model::system::SysDictionary& dict);
  typed::Reply<DictionaryReply> FindSysDictionary(const model::system::SysDictionary& dict);
  typed::Reply<typed::Page<typed::JsonAs<model::system::SysDictionary>>> GetSysDictionaryList(
      const request::SysDictionarySearch& info);
};

}  // namespace kvz::v1::system

// Binds the single reply member to its JSON key.
KVZ_RECORD(kvz::v1::system::DictionaryReply, KVZ_FIELD(kvz::v1::system::DictionaryReply, resysDictionary));
