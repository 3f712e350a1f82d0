#pragma once
// AutoCodeHistoryService: the generation history (sys_auto_code_histories):
// the repeat test of generation, the stored request, the list, deletion and
// rollback of one generation.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request.h"
#include "model/system/request/sys_auto_code.h"
#include "model/system/response/sys_auto_code.h"
#include "utils/error.h"

namespace kvz::system {

class AutoCodeHistoryService {
 public:
  Result<std::string> First(const kvz::request::GetById& info) const;
  // A live, not rolled-back row for the entity (a failing count: false).
  bool Repeat(const std::string& businessDB, const std::string& structName, const std::string& package) const;
  Status RollBack(const model::system::request::RollBack& info) const;
  Status Delete(const kvz::request::GetById& info) const;
  Status GetList(const kvz::request::PageInfo& info, std::vector<model::system::response::AutoCodeHistory>& list,
                 int64_t& total) const;
};

inline const AutoCodeHistoryService AutoCodeHistoryServiceApp{};

// The API ids of a history row's list, read strictly: the text after the
// final ";" is dropped, any other piece must be a decimal number.
Result<std::vector<int64_t>> ReadApiIds(const std::string& apiIDs);

}  // namespace kvz::system
