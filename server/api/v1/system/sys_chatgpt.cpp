/*
 * Handlers for the SQL assistant. CreateSK, GetSK and DeleteSK store, test and remove the key
 * through the service. GetTable has the service write the generated statement and its rows into
 * out-parameters. TableData then turns them into JSON, and it does so on failure as well, so
 * partial results still reach the client.
 */
#include "api/v1/system/sys_chatgpt.h"

#include "service/system/sys_chatgpt.h"

namespace kvz::v1::system {

namespace {

using kvz::system::ChatGptServiceApp;
using typed::FailLogged;

ChatGptTable TableData(const std::string& sql, const std::vector<kvz::system::ChatGptRow>& rows) {
  // The first push_back turns null into an array, so zero rows leave results null.
  record::ojson results = nullptr;
  for (const auto& row : rows) {
    record::ojson r = record::ojson::object();
    // Each column becomes a key in row order, and an empty optional becomes JSON null.
    for (const auto& [k, v] : row) r[k] = v ? record::ojson(*v) : record::ojson(nullptr);
    results.push_back(std::move(r));
  }
  return {sql, std::move(results)};
}

}  // namespace

typed::Message ChatGptApi::CreateSK(const model::system::SysChatGptOption& option) {
  auto st = ChatGptServiceApp.CreateSK(option.SK);
  if (!st) return FailLogged("创建失败" + st.error().text(), st.error(), "创建失败!");
  return typed::Done("创建成功");
}

typed::Reply<ChatGptKeyState> ChatGptApi::GetSK() {
  // Only whether a key is stored: the key itself never leaves the server.
  if (!ChatGptServiceApp.GetSK()) return typed::Ok(ChatGptKeyState{false}, "无sk或获取失败");
  return typed::Ok(ChatGptKeyState{true}, "获取成功");
}

typed::Message ChatGptApi::DeleteSK() {
  auto st = ChatGptServiceApp.DeleteSK();
  if (!st) return FailLogged("删除失败" + st.error().text(), st.error(), "删除失败!");
  return typed::Done("删除成功");
}

typed::Reply<ChatGptTable> ChatGptApi::GetTable(const model::system::request::ChatGptRequest& req) {
  std::string sql;
  std::vector<kvz::system::ChatGptRow> rows;
  auto st = ChatGptServiceApp.GetTable(req, sql, rows);
  if (!st) {
    typed::LogFailure("查询失败!", st.error());
    // On failure the statement and any rows are still returned, with the service text appended to
    // the message.
    return typed::FailWith(TableData(sql, rows), "生成失败" + st.error().text());
  }
  return typed::Ok(TableData(sql, rows), "ChatGpt生成完成");
}

}  // namespace kvz::v1::system
