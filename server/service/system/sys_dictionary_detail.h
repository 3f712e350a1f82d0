#pragma once
// Dictionary entries: a label, an integer value, an enabled flag and a sort
// number, belonging to one dictionary by its id.
#include <cstdint>
#include <vector>

#include "model/system/records.h"
#include "model/system/request/sys_dictionary_detail.h"
#include "utils/error.h"

namespace kvz::service::system {

struct DictionaryDetailList {
  std::vector<model::system::SysDictionaryDetail> List;
  int64_t Total = 0;
};

class DictionaryDetailService {
 public:
  Status CreateSysDictionaryDetail(model::system::SysDictionaryDetail entry) const;
  // Soft-deletes the entry with that ID; an ID of 0 is refused.
  Status DeleteSysDictionaryDetail(const model::system::SysDictionaryDetail& entry) const;
  // Saves the whole entry: inserted when its ID is 0, else written under its
  // ID as a live row (a deleted row of that ID comes back).
  Status UpdateSysDictionaryDetail(model::system::SysDictionaryDetail entry) const;
  Result<model::system::SysDictionaryDetail> GetSysDictionaryDetail(uint64_t id) const;
  // One page of the live entries that match the set filters, by sort.
  Result<DictionaryDetailList> GetSysDictionaryDetailInfoList(const request::SysDictionaryDetailSearch& info) const;
};

DictionaryDetailService& DictionaryDetailServiceApp();

}  // namespace kvz::service::system
