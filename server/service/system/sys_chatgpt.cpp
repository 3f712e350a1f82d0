#include "service/system/sys_chatgpt.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "global/db.h"
#include "utils/orm/db.h"

namespace kvz::system {

namespace {

using model::system::ChatField;
using model::system::SysChatGptOption;

// The one-row rule rests on a read followed by an insert.
std::mutex& KeyMutex() {
  static std::mutex m;
  return m;
}

Result<SysChatGptOption> FirstOption(const orm::DB& db) {
  if (!db) return Error("db no init");
  SysChatGptOption opt;
  auto st = db.Model<SysChatGptOption>().Take(opt);
  if (!st) return st.error();
  return opt;
}

std::string Cell(const orm::Row& r, size_t i) {
  return i < r.values.size() && r.values[i] ? *r.values[i] : std::string();
}

// The schema's columns in the order the database returns them. SQLite has
// no information_schema: there the main database's tables stand for the
// schema the console lists for it.
std::vector<ChatField> Columns(const orm::DB& db, const std::string& schema) {
  std::vector<ChatField> out;
  Result<std::vector<orm::Row>> rows = Error("db no init");
  if (db.kind() == orm::Kind::Sqlite) {
    rows = db.Raw(
        "SELECT m.name, p.name, '' FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid");
  } else {
    rows = db.Raw("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_COMMENT FROM information_schema.columns WHERE TABLE_SCHEMA = ?",
                  {schema});
  }
  if (!rows) return out;
  for (const orm::Row& r : *rows) out.push_back({Cell(r, 0), Cell(r, 1), Cell(r, 2)});
  return out;
}

Result<std::string> Ask(ChatCompletionClient& client, const std::string& prompt) {
  auto answer = client.CreateChatCompletion(prompt);
  if (!answer) std::printf("Completion error: %s\n", answer.error().text().c_str());
  return answer;
}

}  // namespace

Status ChatGptService::CreateSK(const std::string& sk) {
  std::lock_guard lock(KeyMutex());
  orm::DB db = global::KVZ_DB();
  auto first = FirstOption(db);
  if (first) return Error("已经存在sk");
  if (!orm::IsNotFound(first.error())) return first.error();
  SysChatGptOption opt{sk};
  return db.Create(opt);
}

Result<std::string> ChatGptService::GetSK() {
  auto first = FirstOption(global::KVZ_DB());
  if (!first) return first.error();
  return first->SK;
}

Status ChatGptService::DeleteSK() {
  std::lock_guard lock(KeyMutex());
  orm::DB db = global::KVZ_DB();
  auto first = FirstOption(db);
  if (!first) return first.error();
  auto n = db.Model<SysChatGptOption>().Where("sk = ?", first->SK).Delete();
  if (!n) return n.error();
  return {};
}

std::vector<std::string> ChatGptService::ChosenTables(const std::string& answer) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = answer.find(',', i);
    out.push_back(answer.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  std::string& first = out.front();
  if (auto c = first.rfind(':'); c != std::string::npos) first = first.substr(c + 1);
  size_t b = first.find_first_not_of('\n');
  size_t e = first.find_last_not_of('\n');
  first = b == std::string::npos ? std::string() : first.substr(b, e - b + 1);
  return out;
}

Result<std::string> ChatGptService::getTables(ChatCompletionClient& client, const std::string& table_list,
                                              const std::string& chat) {
  std::string prompt =
      "You are a database administrator\n\n"
      "Filter out the table names you might need from the tables I provided formatted as:\n\n"
      "Table1,Table2,Table3\n\n"
      "I will provide you with the following table configuration information:\n\n"
      "Table1,Table2,Table3\n\n"
      "Do not return information other than the table\n\n"
      "Configured as:\n" +
      table_list + "\n\nThe problem is:\n" + chat + "\n";
  return Ask(client, prompt);
}

Result<std::string> ChatGptService::getSql(ChatCompletionClient& client, const std::vector<std::string>& tables,
                                           const std::vector<ChatField>& columns, const std::string& chat) {
  std::string lines;
  for (const ChatField& c : columns) {
    for (const std::string& t : tables) {
      if (t.find(c.TABLE_NAME) != std::string::npos) {
        lines += c.TABLE_NAME + " | " + c.COLUMN_NAME + " | " + c.COLUMN_COMMENT + " \n";
      }
    }
  }
  if (lines.empty()) return Error("未找到表");
  std::string prompt =
      "You are a database administrator\n\n"
      "Give me an SQL statement based on my question\n\n"
      "I will provide you with my current database table configuration information in the form below\n\n"
      "Table Name | Column Name | Column Description\n\n"
      "Do not return information other than SQL\n\n"
      "Configured as:\n\n" +
      lines + "\nThe problem is:\n\n" + chat;
  auto answer = Ask(client, prompt);
  if (!answer) return answer;
  const std::string& s = *answer;
  auto c = s.rfind(':');
  return c == std::string::npos ? s : s.substr(c + 1);
}

Status ChatGptService::GetTable(const model::system::request::ChatGptRequest& req, std::string& sql,
                                std::vector<ChatGptRow>& results) {
  sql.clear();
  results.clear();
  const auto& q = req.ChatGpt;
  if (q.DBName.empty()) return Error("未选择db");
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("db no init");
  std::vector<ChatField> columns = Columns(db, q.DBName);
  std::string table_list;
  std::set<std::string> seen;
  for (const ChatField& c : columns) {
    if (seen.insert(c.TABLE_NAME).second) table_list += c.TABLE_NAME + ",";
  }
  auto key = FirstOption(db);
  if (!key) return key.error();
  auto client = NewChatCompletionClient(key->SK, endpoint);
  auto tables = getTables(*client, table_list, q.Chat);
  if (!tables) return tables.error();
  auto statement = getSql(*client, ChosenTables(*tables), columns, q.Chat);
  if (!statement) return statement.error();
  sql = *statement;
  // Running the statement the service wrote is the assistant's purpose.
  auto rows = db.Raw(sql);
  if (!rows) return rows.error();
  for (const orm::Row& r : *rows) {
    ChatGptRow row;
    for (size_t i = 0; i < r.columns.size(); ++i) row[r.columns[i]] = i < r.values.size() ? r.values[i] : std::nullopt;
    results.push_back(std::move(row));
  }
  return {};
}

}  // namespace kvz::system
