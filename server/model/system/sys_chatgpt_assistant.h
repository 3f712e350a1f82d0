#pragma once
// Records of the SQL assistant: the question, and one row of the schema's
// column list that the assistant shows the chat-completion service.
#include <string>

#include "utils/record/record.h"

namespace kvz::model::system {

struct ChatGpt {
  std::string DBName;  // the schema to work on
  std::string Chat;    // the question
  std::string ChatID;  // not used: every exchange stands alone
};

struct ChatField {
  std::string TABLE_NAME;
  std::string COLUMN_NAME;
  std::string COLUMN_COMMENT;
};

}  // namespace kvz::model::system

KVZ_RECORD(kvz::model::system::ChatGpt,
  KVZ_FIELD(kvz::model::system::ChatGpt, DBName).key("dbname").omitempty(),
  KVZ_FIELD(kvz::model::system::ChatGpt, Chat).key("chat").omitempty(),
  KVZ_FIELD(kvz::model::system::ChatGpt, ChatID).key("chatID").omitempty());

KVZ_RECORD(kvz::model::system::ChatField,
  KVZ_FIELD(kvz::model::system::ChatField, TABLE_NAME).key("TABLE_NAME"),
  KVZ_FIELD(kvz::model::system::ChatField, COLUMN_NAME).key("COLUMN_NAME"),
  KVZ_FIELD(kvz::model::system::ChatField, COLUMN_COMMENT).key("COLUMN_COMMENT"));
