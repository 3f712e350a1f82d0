#pragma once
// ChatGptApi: the SQL assistant's handlers (group chatGpt).
#include <string>

#include "core/typed/reply.h"
#include "model/system/request/sys_chatgpt.h"
#include "model/system/sys_chatgpt.h"

namespace kvz::v1::system {

// Whether a key is stored (getSK).
struct ChatGptKeyState {
  bool ok = false;
};

// The generated statement and its rows (null without rows), each row an
// object of column texts in column order.
struct ChatGptTable {
  std::string sql;
  record::ojson results;
};

struct ChatGptApi {
  typed::Message CreateSK(const model::system::SysChatGptOption& option);
  typed::Reply<ChatGptKeyState> GetSK();
  typed::Message DeleteSK();
  typed::Reply<ChatGptTable> GetTable(const model::system::request::ChatGptRequest& req);
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::ChatGptKeyState, KVZ_FIELD(kvz::v1::system::ChatGptKeyState, ok));
KVZ_RECORD(kvz::v1::system::ChatGptTable, KVZ_FIELD(kvz::v1::system::ChatGptTable, sql),
           KVZ_FIELD(kvz::v1::system::ChatGptTable, results));
