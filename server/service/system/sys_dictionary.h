#pragma once
// Dictionaries: named lists of labelled values, asked for by their type.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/system/records.h"
#include "model/system/request/sys_dictionary.h"
#include "utils/error.h"

namespace kvz::service::system {

// The refusal of a type that another live dictionary holds.
inline constexpr const char* kDictionaryTypeTaken = "存在相同的type，不允许创建";
// The refusal of a delete that names no live dictionary.
inline constexpr const char* kDictionaryMissing = "请不要搞事";

struct DictionaryList {
  std::vector<model::system::SysDictionary> List;
  int64_t Total = 0;
};

class DictionaryService {
 public:
  // Inserts the dictionary, with the entries it carries, when no live
  // dictionary holds its type.
  Status CreateSysDictionary(model::system::SysDictionary dict) const;
  // Soft-deletes the live dictionary with that ID and its live entries.
  Status DeleteSysDictionary(const model::system::SysDictionary& dict) const;
  // Writes name, type, status and description of the live dictionary with
  // that ID; a changed type must be free.
  Status UpdateSysDictionary(const model::system::SysDictionary& dict) const;
  // The first live dictionary named by type or id whose status is the one
  // asked for (true when none is given), with its enabled entries by sort.
  Result<model::system::SysDictionary> GetSysDictionary(const std::string& type, uint64_t id,
                                                        std::optional<bool> status) const;
  // One page of the live dictionaries that match the set filters, without
  // their entries.
  Result<DictionaryList> GetSysDictionaryInfoList(const request::SysDictionarySearch& info) const;
};

DictionaryService& DictionaryServiceApp();

}  // namespace kvz::service::system
