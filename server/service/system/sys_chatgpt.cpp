#include "service/system/sys_chatgpt.h"

#include <cstdio>
#include <mutex>
#include <optional>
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

// The SQLite schema (as PRAGMA database_list names it) that `name` names:
// its schema name, or its file's base name without extension, the form in
// which the generator lists SQLite databases.
std::optional<std::string> SqliteSchemaNamed(const orm::DB& db, const std::string& name) {
  auto rows = db.Raw("PRAGMA database_list");
  if (!rows) return std::nullopt;
  for (const orm::Row& r : *rows) {
    std::string schema = Cell(r, 1), file = Cell(r, 2);
    if (schema == name) return schema;
    if (file.empty()) continue;
    std::string base = file.substr(file.rfind('/') + 1);
    if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    if (base == name) return schema;
  }
  return std::nullopt;
}

// The schema's columns in the order the database returns them; on SQLite
// those of the database the request names (none when it names none). The
// key's own table is never described: the assistant has no use for it.
std::vector<ChatField> Columns(const orm::DB& db, const std::string& schema) {
  std::vector<ChatField> out;
  Result<std::vector<orm::Row>> rows = Error("db no init");
  if (db.kind() == orm::Kind::Sqlite) {
    auto named = SqliteSchemaNamed(db, schema);
    if (!named) return out;
    // The schema name comes from the database's own list, quoted.
    rows = db.Raw("SELECT m.name, p.name, '' FROM " + db.dialect().Quote(*named) +
                      ".sqlite_master AS m JOIN pragma_table_info(m.name, ?) AS p "
                      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid",
                  {*named});
  } else {
    rows = db.Raw("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_COMMENT FROM information_schema.columns WHERE TABLE_SCHEMA = ?",
                  {schema});
  }
  if (!rows) return out;
  const std::string key_table = db.TableName<SysChatGptOption>();
  for (const orm::Row& r : *rows)
    if (Cell(r, 0) != key_table) out.push_back({Cell(r, 0), Cell(r, 1), Cell(r, 2)});
  return out;
}

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// The statement without its comments ("--" to the end of the line and
// "/* */"), for finding its first word only.
std::string WithoutComments(const std::string& sql) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql.compare(i, 2, "--") == 0) {
      while (i < sql.size() && sql[i] != '\n') ++i;
      out += ' ';
    } else if (sql.compare(i, 2, "/*") == 0) {
      auto end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 1;
      out += ' ';
    } else {
      out += sql[i];
    }
  }
  return out;
}

constexpr const char* kErrNotRead = "只允许执行查询语句，该语句已拒绝";
constexpr const char* kErrKeyTable = "该语句读取助手密钥所在的表，已拒绝";

// The assistant only reads, and never the table that holds its key. The
// database enforces the first (the statement runs read-only); this check
// answers a clear text before anything runs. The key table's name is looked
// for in the whole text, comments and strings included, with quotes taken
// out and letters folded, so that no quoting or casing hides it; a name
// spelled with PostgreSQL's Unicode escapes cannot be told apart and is
// refused too. A name pieced together at run time by the database's own
// functions is not seen here: the results are masked for that.
Status CheckStatement(const std::string& sql, const std::string& key_table) {
  const std::string lower = Lower(sql);
  std::string bare;
  for (char ch : lower)
    if (ch != '"' && ch != '`' && ch != '\'' && ch != '[' && ch != ']') bare += ch;
  if (bare.find(Lower(key_table)) != std::string::npos || lower.find("u&\"") != std::string::npos)
    return Error(kErrKeyTable);
  const std::string text = WithoutComments(lower);
  size_t b = text.find_first_not_of(" \t\r\n(");
  if (b == std::string::npos) return Error(kErrNotRead);
  size_t e = b;
  while (e < text.size() && text[e] >= 'a' && text[e] <= 'z') ++e;
  static const std::set<std::string> kReads{"select", "with", "values", "show", "explain", "describe", "desc"};
  if (!kReads.count(text.substr(b, e - b))) return Error(kErrNotRead);
  // MySQL writes the rows of SELECT ... INTO OUTFILE or DUMPFILE into a
  // file on its host even in a read-only transaction; the words are looked
  // for anywhere, since its "/*! */" comments are run as text.
  if (lower.find("outfile") != std::string::npos || lower.find("dumpfile") != std::string::npos)
    return Error(kErrNotRead);
  return Ok();
}

}  // namespace

Result<std::vector<orm::Row>> ChatGptService::RunReadOnly(const orm::DB& db, const std::string& sql) {
  static const Error kRollBack("rolled back");
  Result<std::vector<orm::Row>> rows = Error("not run");
  auto st = db.Transaction([&](orm::DB& tx) -> Status {
    Result<int64_t> set = Error("");
    switch (tx.kind()) {
      case orm::Kind::Sqlite: set = tx.Exec("PRAGMA query_only = ON"); break;
      case orm::Kind::Postgres:
        // PostgreSQL can piece a table's name together at run time
        // (query_to_xml and its kin), which no look at the text catches:
        // the key's rows are taken away inside this transaction, which
        // alone sees that and is rolled back, before it turns read-only.
        set = tx.Exec("DELETE FROM " + tx.dialect().Quote(tx.TableName<SysChatGptOption>()));
        if (set) set = tx.Exec("SET TRANSACTION READ ONLY");
        break;
      // START TRANSACTION ends the empty one the handle began and opens a
      // read-only one on the same connection.
      case orm::Kind::Mysql: set = tx.Exec("START TRANSACTION READ ONLY"); break;
      default: return Error("该数据库类型不支持只读执行");
    }
    if (!set) return set.error();
    rows = tx.Raw(sql);
    if (tx.kind() == orm::Kind::Sqlite) {
      // The connection goes back to the pool able to write again.
      if (auto back = tx.Exec("PRAGMA query_only = OFF"); !back) return back.error();
    }
    return kRollBack;
  });
  if (!st && st.error().text() != kRollBack.text()) return st.error();
  return rows;
}

namespace {

constexpr const char* kMask = "******";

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
  // Running the statement the service wrote is the assistant's purpose;
  // it reads and nothing else.
  if (auto st = CheckStatement(sql, db.TableName<SysChatGptOption>()); !st) return st;
  auto rows = RunReadOnly(db, sql);
  if (!rows) return rows.error();
  for (const orm::Row& r : *rows) {
    ChatGptRow row;
    for (size_t i = 0; i < r.columns.size(); ++i) {
      std::optional<std::string> v = i < r.values.size() ? r.values[i] : std::nullopt;
      // The key never leaves the server, in whatever column it shows.
      if (v && !key->SK.empty() && v->find(key->SK) != std::string::npos) v = kMask;
      row[r.columns[i]] = std::move(v);
    }
    results.push_back(std::move(row));
  }
  return {};
}

}  // namespace kvz::system
