/*
 * The reply record of findSysDictionaryDetail and the handler declarations. Create and update take
 * the entry by value, and delete and find take it by reference.
 */
#pragma once
// DictionaryDetailApi: the handlers of the `sysDictionaryDetail` group.
#include "core/typed/reply.h"
#include "model/system/request/sys_dictionary_detail.h"
#include "model/system/sys_dictionary_detail.h"

namespace kvz::v1::system {

// The data of findSysDictionaryDetail.
struct DictionaryDetailReply {
  // Serialized under the key reSysDictionaryDetail, spelled exactly as the member.
  model::system::SysDictionaryDetail reSysDictionaryDetail;
};

struct DictionaryDetailApi {
  typed::Message CreateSysDictionaryDetail(model::system::SysDictionaryDetail entry);
  typed::Message DeleteSysDictionaryDetail(const model::system::SysDictionaryDetail& entry);
  typed::Message UpdateSysDictionaryDetail(model::system::SysDictionaryDetail entry);
  typed::Reply<DictionaryDetailReply> FindSysDictionaryDetail(const model::system::SysDictionaryDetail& entry);
  typed::Reply<typed::Page<model::system::SysDictionaryDetail>> GetSysDictionaryDetailList(
      const request::SysDictionaryDetailSearch& info);
};

}  // namespace kvz::v1::system

// Binds the single reply member to its JSON key.
KVZ_RECORD(kvz::v1::system::DictionaryDetailReply,
           KVZ_FIELD(kvz::v1::system::DictionaryDetailReply, reSysDictionaryDetail));
