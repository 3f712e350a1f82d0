// The SQL assistant through its routes: the key's life cycle, the two
// exchanges with a stub chat-completion server and the run on SQLite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/http/engine.h"
#include "core/router/router.h"
#include "global/db.h"
#include "middleware/operation.h"
#include "model/system/records.h"
#include "router/enter.h"
#include "service/system/sys_chatgpt.h"
#include "tests/ast/stub_http.h"
#include "utils/orm/connect.h"

using namespace kvz;
using nlohmann::json;

namespace {

// Each test gets a fresh SQLite file, the global DB pointed at it, the service aimed at the stub
// server, and the chat routes mounted under /api.
class ChatGptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the process id, so parallel test processes do not share a
    // database file.
    dir_ = std::filesystem::temp_directory_path() / ("kvz-chatgpt-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    orm::Options quiet;
    quiet.log.level = orm::LogLevel::Silent;
    auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / "t.db").string(), quiet);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    // The key table and the operation-record table come from the models; user and user_role are
    // plain tables the assistant may query.
    ASSERT_TRUE((db_.AutoMigrate<model::system::SysChatGptOption, model::system::SysOperationRecord>().ok()));
    for (const char* sql : {"CREATE TABLE user (id INTEGER PRIMARY KEY, name TEXT)",
                            "CREATE TABLE user_role (user_id INTEGER, role TEXT)",
                            "INSERT INTO user (id, name) VALUES (1, 'ann'), (2, 'bob')"}) {
      ASSERT_TRUE(db_.Exec(sql).ok()) << sql;
    }
    global::SetDB(db_);
    system::ChatGptServiceApp.endpoint = stub_.Url();
    // The operation record the process puts in the set, writing to KVZ_DB.
    router::RegisterMiddleware(9, [] { return middleware::OperationRecord(); });
    router_app::RouterGroupApp.System.InitChatGptRouter(engine_.Group("/api"));
  }
  void TearDown() override {
    // Restores the global DB and the public endpoint, so later tests do not reach the stub or the
    // removed file.
    global::SetDB({});
    system::ChatGptServiceApp.endpoint = system::kChatCompletionEndpoint;
    std::filesystem::remove_all(dir_);
  }
  // Serves one request in-process and parses the JSON reply; the raw body is kept in last_body_
  // for substring checks.
  json Call(const std::string& method, const std::string& path, const std::string& body = "") {
    http::Request r;
    r.method = method;
    r.path = r.target = "/api/chatGpt/" + path;
    r.body = body;
    r.remote_ip = "127.0.0.1";
    http::Context c(std::move(r));
    engine_.ServeHTTP(c);
    last_body_ = c.ResponseBody();
    return json::parse(c.ResponseBody());
  }
  // Builds the smallest answer the client accepts: one choice whose message content is the given
  // text.
  static std::string Completion(const std::string& content) {
    return json{{"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
  }

  std::filesystem::path dir_;
  orm::DB db_;
  http::Engine engine_;
  kvz::testing::StubHttp stub_;
  std::string last_body_;
};

}  // namespace

TEST_F(ChatGptTest, KeyLifeCycleNeverShowsTheKey) {
  json r = Call("GET", "getSK");
  EXPECT_EQ(r["code"], 0);
  EXPECT_EQ(r["data"], json({{"ok", false}}));
  // An empty key table still answers with code 0, reporting ok=false and the route's message.
  EXPECT_EQ(r["msg"], "无sk或获取失败");

  r = Call("DELETE", "deleteSK");
  // Deleting with no stored key fails with code 7, and the store's "record not found" is appended
  // to the message.
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["msg"], "删除失败record not found");

  r = Call("POST", "createSK", R"({"sk":"sk-very-secret"})");
  EXPECT_EQ(r["msg"], "创建成功");
  r = Call("POST", "createSK", R"({"sk":"other"})");
  // A second create is refused while a key exists, which keeps the table to at most one row.
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["msg"], "创建失败已经存在sk");

  r = Call("GET", "getSK");
  EXPECT_EQ(r["data"], json({{"ok", true}}));
  EXPECT_EQ(r["msg"], "获取成功");
  // getSK only reports that a key exists; the reply body never carries its value.
  EXPECT_EQ(last_body_.find("sk-very-secret"), std::string::npos);

  // The operation record keeps the routes, never the key's value.
  auto rows = db_.Raw("SELECT body, resp FROM sys_operation_records");
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  // Five rows, one for each route call made so far.
  EXPECT_EQ(rows->size(), 5u);
  for (const auto& row : *rows) {
    for (const auto& v : row.values) EXPECT_EQ(v.value_or("").find("sk-very-secret"), std::string::npos);
  }

  r = Call("DELETE", "deleteSK");
  EXPECT_EQ(r["msg"], "删除成功");
  EXPECT_EQ(Call("GET", "getSK")["data"], json({{"ok", false}}));
  // A body that does not decode still stores what was read (an empty key).
  EXPECT_EQ(Call("POST", "createSK", "not json")["msg"], "创建成功");
  EXPECT_EQ(Call("GET", "getSK")["data"], json({{"ok", true}}));
}

TEST_F(ChatGptTest, QuestionBecomesSqlAndRuns) {
  ASSERT_EQ(Call("POST", "createSK", R"({"sk":"sk-abc"})")["msg"], "创建成功");
  // Replies are consumed in order. The first answer yields "user_role" because ChosenTables keeps
  // the text after the last ":" and trims the line feeds around it.
  stub_.Reply(200, Completion("The tables are:\nuser_role\n"));
  stub_.Reply(200, Completion("SQL:SELECT name FROM user ORDER BY id"));
  json r = Call("POST", "getTable", R"({"dbname":"main","chat":"who are the users?"})");
  EXPECT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "ChatGpt生成完成");
  EXPECT_EQ(r["data"]["sql"], "SELECT name FROM user ORDER BY id");
  EXPECT_EQ(r["data"]["results"], json::parse(R"([{"name":"ann"},{"name":"bob"}])"));

  auto got = stub_.Got();
  // Exactly two requests: the first picks the tables, the second asks for the SQL.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].head.find("POST /v1/chat/completions"), std::string::npos);
  EXPECT_NE(got[0].head.find("Authorization: Bearer sk-abc"), std::string::npos);
  json first = json::parse(got[0].body);
  EXPECT_EQ(first["model"], "gpt-3.5-turbo");
  ASSERT_EQ(first["messages"].size(), 1u);
  EXPECT_EQ(first["messages"][0]["role"], "user");
  // Only "model" and "messages" are sent.
  EXPECT_EQ(first.size(), 2u);  // no other setting is sent
  std::string p1 = first["messages"][0]["content"];
  // The key's own table is never described.
  EXPECT_NE(p1.find("Configured as:\nsys_operation_records,user,user_role,\n\nThe problem is:\nwho are the users?\n"), std::string::npos) << p1;
  EXPECT_EQ(p1.rfind("You are a database administrator\n\nFilter out", 0), 0u);
  // "user_role" contains "user": the columns of both tables are sent.
  std::string p2 = json::parse(got[1].body)["messages"][0]["content"];
  // Each column becomes one "table | column |  " line, and the columns of both user and user_role
  // are listed.
  EXPECT_NE(p2.find("Configured as:\n\nuser | id |  \nuser | name |  \nuser_role | user_id |  \nuser_role | role |  \n\n"
                    "The problem is:\n\nwho are the users?"),
            std::string::npos)
      << p2;
}

TEST_F(ChatGptTest, Failures) {
  // Without dbname the route fails before any key or network use; data still holds an empty sql
  // and null results.
  json r = Call("POST", "getTable", R"({"chat":"x"})");
  EXPECT_EQ(r["msg"], "生成失败未选择db");
  EXPECT_EQ(r["data"], json({{"sql", ""}, {"results", nullptr}}));
  r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
  // A database is named but no key is stored, so the key look-up's "record not found" is appended
  // to the message.
  EXPECT_EQ(r["msg"], "生成失败record not found");

  ASSERT_EQ(Call("POST", "createSK", R"({"sk":"k"})")["msg"], "创建成功");
  // A bad statement: the database's error, with the statement.
  stub_.Reply(200, Completion("user"));
  stub_.Reply(200, Completion("SELECT * FROM missing_table"));
  r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["data"]["sql"], "SELECT * FROM missing_table");
  EXPECT_EQ(r["msg"].get<std::string>().rfind("生成失败", 0), 0u);
  // A chosen name matching no table.
  stub_.Reply(200, Completion("nothing"));
  r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
  EXPECT_EQ(r["msg"], "生成失败未找到表");
  // The service's refusal and an answer without choices.
  stub_.Reply(401, R"({"error":{"message":"Incorrect API key provided"}})");
  r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
  EXPECT_NE(r["msg"].get<std::string>().find("Incorrect API key provided"), std::string::npos);
  // The service's message comes through, but the Authorization header does not leak into it.
  EXPECT_EQ(r["msg"].get<std::string>().find("Bearer"), std::string::npos);
  stub_.Reply(200, R"({"choices":[]})");
  r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
  EXPECT_EQ(r["code"], 7);
  // An empty request body fails decoding, and the message is the decoder's "EOF".
  EXPECT_EQ(Call("POST", "getTable", "")["msg"], "EOF");
}

// The statement runs read-only and never reads the key: writes and the key
// table are refused with their reason, a write hidden behind a reading
// first word is stopped by the database, the key never shows in a result,
// and nothing changes.
TEST_F(ChatGptTest, TheAssistantOnlyReadsAndNeverItsKey) {
  const std::string key = "sk-hidden-key-0123";
  ASSERT_EQ(Call("POST", "createSK", json{{"sk", key}}.dump())["msg"], "创建成功");
  const std::string not_read = "生成失败只允许执行查询语句，该语句已拒绝";
  const std::string key_table = "生成失败该语句读取助手密钥所在的表，已拒绝";
  struct Case {
    std::string sql;
    std::string msg;  // empty: the database's own refusal
  };
  // The first group starts with a writing word, after comments if need be. The second names the
  // key table in each quoting form: double quotes, brackets, backticks, a schema prefix, a
  // single-quoted string, and a Unicode escape. The conditional comment counts as a write. The
  // WITH cases pass the first-word check, so only the database's read-only mode refuses them, and
  // their message is not checked.
  const std::vector<Case> cases = {
      {"DELETE FROM user", not_read},
      {"DROP TABLE user", not_read},
      {"  -- note\n/* x */ UPDATE user SET name = 'x'", not_read},
      {"INSERT INTO user (id, name) VALUES (3, 'eve')", not_read},
      {"ATTACH DATABASE 'other.db' AS o", not_read},
      {"PRAGMA query_only = OFF", not_read},
      {"SELECT sk FROM sys_chat_gpt_options", key_table},
      {"select SK from \"SYS_CHAT_GPT_OPTIONS\"", key_table},
      {"SELECT * FROM [sys_chat_gpt_options]", key_table},
      {"SELECT * FROM main.`sys_chat_gpt_options`", key_table},
      {"WITH k AS (SELECT 1) SELECT * FROM 'sys_chat_gpt_options'", key_table},
      {"SELECT * FROM U&\"sys_chat_gpt_option\\0073\"", key_table},
      {"SELECT name FROM user /*!INTO OUTFILE '/tmp/kvz-out'*/", not_read},
      {"WITH x AS (SELECT 1) DELETE FROM user", ""},
      {"WITH x AS (SELECT 1) INSERT INTO user (id, name) SELECT 3, 'eve'", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    // Each case queues a table answer and then the statement answer.
    stub_.Reply(200, Completion("user"));
    stub_.Reply(200, Completion(k.sql));
    json r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
    EXPECT_EQ(r["code"], 7) << r.dump();
    if (!k.msg.empty()) {
      EXPECT_EQ(r["msg"], k.msg);
    }
    EXPECT_EQ(r["data"]["sql"], k.sql);
    EXPECT_EQ(r["data"]["results"], nullptr);
    // Whatever the failure, the reply body never holds the key.
    EXPECT_EQ(last_body_.find(key), std::string::npos);
  }
  // The key read by any other way is masked.
  stub_.Reply(200, Completion("user"));
  // A result value equal to the key is replaced by "******" even though the statement never
  // touches the key table.
  stub_.Reply(200, Completion("SELECT name, 'sk-hidden-key-0123' || name AS k FROM user WHERE id = 1"));
  json r = Call("POST", "getTable", R"({"dbname":"main","chat":"x"})");
  EXPECT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["data"]["results"], json::parse(R"([{"name":"ann","k":"******"}])"));

  // The refused writes left both rows and the user table in place.
  auto users = db_.Raw("SELECT count(*) FROM user");
  ASSERT_TRUE(users.ok());
  EXPECT_EQ((*users)[0].values[0], "2");
  auto tables = db_.Raw("SELECT count(*) FROM sqlite_master WHERE name = 'user'");
  ASSERT_TRUE(tables.ok());
  EXPECT_EQ((*tables)[0].values[0], "1");
  // The connections went back able to write.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(db_.Exec("UPDATE user SET name = name").ok());
  EXPECT_EQ(Call("DELETE", "deleteSK")["msg"], "删除成功");
}

// On SQLite the request's database names the tables the prompt describes:
// the main database by its schema name or its file's name; another name
// describes none.
TEST_F(ChatGptTest, ThePromptDescribesTheNamedDatabaseOnly) {
  ASSERT_EQ(Call("POST", "createSK", R"({"sk":"k"})")["msg"], "创建成功");
  // "main" is the SQLite schema name and "t" is the stem of t.db; both describe the user table.
  for (const char* name : {"main", "t"}) {
    SCOPED_TRACE(name);
    stub_.Reply(200, Completion("user"));
    stub_.Reply(200, Completion("SELECT count(*) AS n FROM user"));
    json r = Call("POST", "getTable", json{{"dbname", name}, {"chat", "x"}}.dump());
    EXPECT_EQ(r["data"]["results"], json::parse(R"([{"n":"2"}])")) << r.dump();
  }
  stub_.Reply(200, Completion("user"));
  // Only one reply is queued: the unknown name describes no tables, so nothing can be chosen and
  // no second request is made.
  json r = Call("POST", "getTable", R"({"dbname":"elsewhere","chat":"x"})");
  EXPECT_EQ(r["msg"], "生成失败未找到表");
  auto got = stub_.Got();
  // Five requests in all: two for each of the two accepted names and one for "elsewhere".
  ASSERT_EQ(got.size(), 5u);
  std::string p = json::parse(got[4].body)["messages"][0]["content"];
  // The table list in that prompt is empty.
  EXPECT_NE(p.find("Configured as:\n\n\nThe problem is:"), std::string::npos) << p;
}

// The read-only run on each database: a write is the database's error and
// changes nothing, a read answers, and the connection writes again after.
TEST(ChatGptReadOnly, EveryDatabaseRefusesTheWrite) {
  struct Backend {
    const char* name;
    orm::Kind kind;
    const char* dsn_env;
  };
  // SQLite always runs. MySQL and PostgreSQL run only when their DSN variable is set;
  // KVZ_REQUIRE_SERVERS=1 turns a skipped server into a failure.
  for (const Backend& b : {Backend{"sqlite", orm::Kind::Sqlite, ""}, Backend{"mariadb", orm::Kind::Mysql, "KVZ_TEST_MYSQL_DSN"},
                           Backend{"postgres", orm::Kind::Postgres, "KVZ_TEST_PG_DSN"}}) {
    SCOPED_TRACE(b.name);
    std::string dsn;
    std::filesystem::path file;
    if (b.kind == orm::Kind::Sqlite) {
      file = std::filesystem::temp_directory_path() / ("kvz-chatgpt-ro-" + std::to_string(::getpid()) + ".db");
      dsn = file.string();
    } else {
      const char* v = std::getenv(b.dsn_env);
      if (!v || !*v) {
        if (const char* req = std::getenv("KVZ_REQUIRE_SERVERS"); req && std::string(req) == "1")
          ADD_FAILURE() << b.name << " test server required but not configured";
        continue;
      }
      dsn = v;
    }
    orm::Options quiet;
    quiet.log.level = orm::LogLevel::Silent;
    auto db = orm::OpenDsn(b.kind, dsn, quiet);
    ASSERT_TRUE(db.ok()) << db.error().text();
    // InnoDB is chosen so the MySQL table takes part in transactions.
    if (b.kind == orm::Kind::Mysql) db->SetTableOptions("ENGINE=InnoDB");
    ASSERT_TRUE(db->AutoMigrate<model::system::SysChatGptOption>().ok());
    // The table name carries the process id; leftovers from an earlier run are dropped first, with
    // the result ignored.
    const std::string t = "kvz_ro_" + std::to_string(::getpid());
    (void)db->Exec("DROP TABLE IF EXISTS " + t);
    ASSERT_TRUE(db->Exec("CREATE TABLE " + t + " (id INTEGER)").ok());
    ASSERT_TRUE(db->Exec("INSERT INTO " + t + " (id) VALUES (1)").ok());
    std::vector<std::string> writes = {"DELETE FROM " + t, "INSERT INTO " + t + " (id) VALUES (2)",
                                       "UPDATE " + t + " SET id = 5"};
    // MariaDB runs DDL in a read-only transaction (committing it): there
    // only the route's check of the first word stops a DROP.
    if (b.kind != orm::Kind::Mysql) writes.push_back("DROP TABLE " + t);
    for (const std::string& w : writes) {
      SCOPED_TRACE(w);
      // Each write must fail inside the read-only run.
      auto r = system::ChatGptService::RunReadOnly(*db, w);
      EXPECT_FALSE(r.ok());
    }
    auto r = system::ChatGptService::RunReadOnly(*db, "SELECT id FROM " + t);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].values[0], "1");
    // query_to_xml builds the table name at run time by joining two strings, so no text check can
    // see it. The XML it returns still lacks the key, while a normal read outside the run counts
    // the stored row.
    if (b.kind == orm::Kind::Postgres) {
      // The key's rows are out of the statement's sight however it names
      // the table, and stay stored.
      const std::string key = "sk-ro-" + std::to_string(::getpid());
      model::system::SysChatGptOption opt{key};
      ASSERT_TRUE(db->Create(opt).ok());
      auto dump = system::ChatGptService::RunReadOnly(
          *db, "SELECT query_to_xml('select * from sys_chat' || '_gpt_options', true, true, '')::text AS x");
      ASSERT_TRUE(dump.ok()) << dump.error().text();
      EXPECT_EQ(dump->at(0).values[0].value_or("").find(key), std::string::npos);
      auto kept = db->Raw("SELECT count(*) FROM sys_chat_gpt_options WHERE sk = ?", {key});
      ASSERT_TRUE(kept.ok());
      EXPECT_EQ((*kept)[0].values[0], "1");
      EXPECT_TRUE(db->Exec("DELETE FROM sys_chat_gpt_options WHERE sk = ?", {key}).ok());
    }
    // After the runs the same connection can write and drop again.
    EXPECT_TRUE(db->Exec("UPDATE " + t + " SET id = 1").ok());
    EXPECT_TRUE(db->Exec("DROP TABLE " + t).ok());
    db->Close();
    if (!file.empty()) std::filesystem::remove(file);
  }
}

TEST(ChatGptChosenTables, Splitting) {
  using S = system::ChatGptService;
  // Split at "," gives "Tables: a:b\nusers\n", "orders" and " x". The first piece keeps
  // "b\nusers\n" after its last ":", and trimming the outer line feeds leaves "b\nusers". Spaces
  // stay, as in " x".
  EXPECT_EQ(S::ChosenTables("Tables: a:b\nusers\n,orders, x"), (std::vector<std::string>{"b\nusers", "orders", " x"}));
  EXPECT_EQ(S::ChosenTables("users"), (std::vector<std::string>{"users"}));
  // Only line feeds are trimmed, so the spaces around users remain.
  EXPECT_EQ(S::ChosenTables("\n users \n"), (std::vector<std::string>{" users "}));
}
