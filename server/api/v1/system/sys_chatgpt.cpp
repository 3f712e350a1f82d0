#include "api/v1/system/sys_chatgpt.h"

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "service/system/sys_chatgpt.h"

namespace kvz::v1::system {

namespace {

using namespace kvz::response;
using kvz::system::ChatGptServiceApp;

record::ojson TableData(const std::string& sql, const std::vector<kvz::system::ChatGptRow>& rows) {
  record::ojson results = nullptr;
  for (const auto& row : rows) {
    record::ojson r = record::ojson::object();
    for (const auto& [k, v] : row) r[k] = v ? record::ojson(*v) : record::ojson(nullptr);
    results.push_back(std::move(r));
  }
  return record::ojson{{"sql", sql}, {"results", std::move(results)}};
}

}  // namespace

void ChatGptApi::CreateSK(http::Context& c) {
  model::system::SysChatGptOption option;
  // A body that does not decode is not answered: what was decoded is used.
  (void)http::ShouldBindJSON(c, option);
  auto st = ChatGptServiceApp.CreateSK(option.SK);
  if (!st) {
    global::KVZ_LOG().Error("创建失败!", {global::Err(st.error())});
    FailWithMessage("创建失败" + st.error().text(), c);
    return;
  }
  OkWithMessage("创建成功", c);
}

void ChatGptApi::GetSK(http::Context& c) {
  // Only whether a key is stored: the key itself never leaves the server.
  auto sk = ChatGptServiceApp.GetSK();
  if (!sk) {
    OkWithDetailed(record::ojson{{"ok", false}}, "无sk或获取失败", c);
    return;
  }
  OkWithDetailed(record::ojson{{"ok", true}}, "获取成功", c);
}

void ChatGptApi::DeleteSK(http::Context& c) {
  auto st = ChatGptServiceApp.DeleteSK();
  if (!st) {
    global::KVZ_LOG().Error("删除失败!", {global::Err(st.error())});
    FailWithMessage("删除失败" + st.error().text(), c);
    return;
  }
  OkWithMessage("删除成功", c);
}

void ChatGptApi::GetTable(http::Context& c) {
  model::system::request::ChatGptRequest req;
  if (auto st = http::ShouldBindJSON(c, req); !st) {
    FailWithMessage(st.error().text(), c);
    return;
  }
  std::string sql;
  std::vector<kvz::system::ChatGptRow> rows;
  auto st = ChatGptServiceApp.GetTable(req, sql, rows);
  if (!st) {
    global::KVZ_LOG().Error("查询失败!", {global::Err(st.error())});
    FailWithDetailed(TableData(sql, rows), "生成失败" + st.error().text(), c);
    return;
  }
  OkWithDetailed(TableData(sql, rows), "ChatGpt生成完成", c);
}

}  // namespace kvz::v1::system
