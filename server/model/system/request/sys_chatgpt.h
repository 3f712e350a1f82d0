#pragma once
// Request body of the SQL assistant's chatGpt/getTable.
#include "model/common/request.h"
#include "model/system/sys_chatgpt_assistant.h"
#include "utils/record/record.h"

namespace kvz::model::system::request {

struct ChatGptRequest {
  system::ChatGpt ChatGpt;
  kvz::request::PageInfo PageInfo;  // carried, not used
};

}  // namespace kvz::model::system::request

KVZ_RECORD(kvz::model::system::request::ChatGptRequest,
  KVZ_FIELD(kvz::model::system::request::ChatGptRequest, ChatGpt).embedded(),
  KVZ_FIELD(kvz::model::system::request::ChatGptRequest, PageInfo).embedded());
