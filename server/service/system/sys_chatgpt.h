#pragma once
// ChatGptService: the SQL assistant. It asks the chat-completion service
// which tables of a schema a question needs, then for one SQL statement over
// those tables' columns, and runs that statement on the main database. The
// service's access key lives in sys_chat_gpt_options, at most one row.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/system/request/sys_chatgpt.h"
#include "model/system/sys_chatgpt.h"
#include "model/system/sys_chatgpt_assistant.h"
#include "service/system/sys_chatgpt_client.h"
#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::system {

// One result row: column name to its text (absent for NULL).
using ChatGptRow = std::map<std::string, std::optional<std::string>>;

struct ChatGptService {
  // Where the chat-completion API is reached (the service's public one).
  std::string endpoint = kChatCompletionEndpoint;

  Status CreateSK(const std::string& sk);
  Result<std::string> GetSK();
  Status DeleteSK();
  // The statement as run and its rows; on failure sql still holds a
  // received statement whose run failed.
  Status GetTable(const model::system::request::ChatGptRequest& req, std::string& sql,
                  std::vector<ChatGptRow>& results);

  static Result<std::string> getTables(ChatCompletionClient& client, const std::string& table_list,
                                       const std::string& chat);
  static Result<std::string> getSql(ChatCompletionClient& client, const std::vector<std::string>& tables,
                                    const std::vector<model::system::ChatField>& columns, const std::string& chat);
  // Runs the statement on one connection in a transaction that can only
  // read and is always rolled back: on SQLite the connection is query-only
  // for the run, on MySQL and PostgreSQL the transaction is read-only (on
  // PostgreSQL the key's table reads as empty in it).
  static Result<std::vector<orm::Row>> RunReadOnly(const orm::DB& db, const std::string& sql);
  // The table names of the first answer: split at ","; the first piece keeps
  // only what follows its last ":", without line feeds around it.
  static std::vector<std::string> ChosenTables(const std::string& answer);
};

inline ChatGptService ChatGptServiceApp;

}  // namespace kvz::system
