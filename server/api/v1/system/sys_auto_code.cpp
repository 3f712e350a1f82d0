#include "api/v1/system/sys_auto_code.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "config/config.h"
#include "core/http/bind.h"
#include "global/config.h"
#include "global/log.h"
#include "model/common/request.h"
#include "model/common/response.h"
#include "model/system/request/sys_auto_code.h"
#include "service/system/sys_auto_code.h"
#include "service/system/sys_auto_code_history.h"
#include "utils/file_operations.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace {

namespace sys = model::system;
using kvz::system::AutoCodeServiceApp;
using kvz::system::AutoCodeHistoryServiceApp;

void Fail(http::Context& c, const std::string& text, const Error& err) {
  global::KVZ_LOG().Error(text + "!", {global::Err(err)});
  response::FailWithMessage(text, c);
}

// Decodes what it can: a body that does not decode still goes on with the
// fields read so far, and the rule check decides.
template <class T>
void BindLenient(http::Context& c, T& out) {
  (void)http::ShouldBindJSON(c, out);
}

// Request intake shared by preview and generation; false when answered.
bool Intake(http::Context& c, sys::AutoCodeStruct& a) {
  BindLenient(c, a);
  if (auto st = utils::Verify(a, utils::AutoCodeVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return false;
  }
  a.Pretreatment();
  return true;
}

template <class T>
record::ojson ListJson(const std::vector<T>& v) {
  record::ojson a = record::ojson::array();
  for (const auto& x : v) a.push_back(record::ToJson(x));
  return a;
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

void AutoCodeApi::PreviewTemp(http::Context& c) {
  sys::AutoCodeStruct a;
  if (!Intake(c, a)) return;
  kvz::system::autocode::SetPackageT(a);
  auto m = AutoCodeServiceApp.PreviewTemp(a);
  if (!m.ok()) {
    global::KVZ_LOG().Error("预览失败!", {global::Err(m.error())});
    return response::FailWithMessage("预览失败", c);
  }
  record::ojson codes = record::ojson::object();
  for (const auto& [k, v] : *m) codes[k] = v;
  record::ojson data = record::ojson::object();
  data["autoCode"] = codes;
  response::OkWithDetailed(data, "预览成功", c);
}

void AutoCodeApi::CreateTemp(http::Context& c) {
  sys::AutoCodeStruct a;
  if (!Intake(c, a)) return;
  // Held until the archive has been read and removed, so no other
  // generation can replace it before it is sent.
  std::lock_guard<std::recursive_mutex> lk(kvz::system::AutoCodeLock());
  // A request whose names cannot become source is refused before the API
  // rows are written, so that a refusal leaves nothing behind.
  if (auto st = kvz::system::autocode::CheckRequest(a); !st.ok()) {
    c.Header("success", "false");
    c.Header("msg", QueryEscape(st.error().text()));
    c.Status(200);
    return;
  }
  std::vector<uint64_t> ids;
  if (a.AutoCreateApiToSql) {
    auto r = AutoCodeServiceApp.AutoCreateApi(a);
    if (!r.ok()) {
      const char* text = "自动化创建失败!请自行清空垃圾数据!";
      global::KVZ_LOG().Error(text, {global::Err(r.error())});
      c.Header("success", "false");
      c.Header("msg", QueryEscape(text));
      c.Status(200);
      return;
    }
    ids = *r;
  }
  kvz::system::autocode::SetPackageT(a);
  auto st = AutoCodeServiceApp.CreateTemp(a, ids);
  if (!st.ok()) {
    if (kvz::system::IsErrAutoMove(st.error())) {
      c.Header("success", "true");
      c.Header("msg", QueryEscape(kvz::system::kErrAutoMove));
      c.Status(200);
      return;
    }
    c.Header("success", "false");
    c.Header("msg", QueryEscape(st.error().text()));
    c.Status(200);
    ::unlink(kvz::system::kAutoCodeZip);
    return;
  }
  auto body = utils::ReadWholeFile(kvz::system::kAutoCodeZip);
  ::unlink(kvz::system::kAutoCodeZip);
  if (!body.ok()) {
    c.Header("success", "false");
    c.Header("msg", QueryEscape(body.error().text()));
    c.Status(200);
    return;
  }
  c.Header("Content-Disposition", "attachment; filename=kelvanzorin.zip");
  c.Header("success", "true");
  c.Data(200, "application/json", std::move(*body));
}

void AutoCodeApi::CreatePackage(http::Context& c) {
  sys::SysAutoCode pkg;
  BindLenient(c, pkg);
  if (auto st = utils::Verify(pkg, utils::AutoPackageVerify); !st.ok())
    return response::FailWithMessage(st.error().text(), c);
  if (auto st = AutoCodeServiceApp.CreateAutoCode(pkg); !st.ok()) return Fail(c, "创建失败", st.error());
  response::OkWithMessage("创建成功", c);
}

void AutoCodeApi::GetPackage(http::Context& c) {
  auto pkgs = AutoCodeServiceApp.GetPackage();
  if (!pkgs.ok()) return Fail(c, "获取失败", pkgs.error());
  record::ojson data = record::ojson::object();
  data["pkgs"] = ListJson(*pkgs);
  response::OkWithDetailed(data, "获取成功", c);
}

void AutoCodeApi::DelPackage(http::Context& c) {
  sys::SysAutoCode pkg;
  BindLenient(c, pkg);
  if (auto st = AutoCodeServiceApp.DelPackage(pkg); !st.ok()) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void AutoCodeApi::GetDB(http::Context& c) {
  std::string business = c.Query("businessDB");
  auto dbs = AutoCodeServiceApp.Database(business).GetDB(business);
  if (!dbs.ok()) return Fail(c, "获取失败", dbs.error());
  auto cfg = global::KVZ_CONFIG();
  record::ojson list = record::ojson::array();
  for (const auto& e : cfg->DBList) {
    record::ojson o = record::ojson::object();
    o["aliasName"] = e.AliasName;
    o["dbName"] = e.Dbname;
    o["disable"] = e.Disable;
    o["dbtype"] = e.Type;
    list.push_back(o);
  }
  record::ojson data = record::ojson::object();
  data["dbs"] = ListJson(*dbs);
  data["dbList"] = list;
  response::OkWithDetailed(data, "获取成功", c);
}

void AutoCodeApi::GetTables(http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  std::string db_name = c.GetQuery("dbName").value_or(cfg->Mysql.Dbname);
  std::string business = c.Query("businessDB");
  auto tables = AutoCodeServiceApp.Database(business).GetTables(business, db_name);
  if (!tables.ok()) return Fail(c, "查询table失败", tables.error());
  record::ojson data = record::ojson::object();
  data["tables"] = ListJson(*tables);
  response::OkWithDetailed(data, "获取成功", c);
}

void AutoCodeApi::GetColumn(http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  std::string business = c.Query("businessDB");
  std::string db_name = c.GetQuery("dbName").value_or(cfg->Mysql.Dbname);
  std::string table = c.Query("tableName");
  auto cols = AutoCodeServiceApp.Database(business).GetColumn(business, table, db_name);
  if (!cols.ok()) return Fail(c, "获取失败", cols.error());
  record::ojson data = record::ojson::object();
  data["columns"] = ListJson(*cols);
  response::OkWithDetailed(data, "获取成功", c);
}

// ---- history ----

void AutoCodeHistoryApi::First(http::Context& c) {
  kvz::request::GetById info;
  if (auto st = http::ShouldBindJSON(c, info); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  auto meta = AutoCodeHistoryServiceApp.First(info);
  if (!meta.ok()) return response::FailWithMessage(meta.error().text(), c);
  record::ojson data = record::ojson::object();
  data["meta"] = *meta;
  response::OkWithDetailed(data, "获取成功", c);
}

void AutoCodeHistoryApi::RollBack(http::Context& c) {
  sys::request::RollBack info;
  if (auto st = http::ShouldBindJSON(c, info); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = AutoCodeHistoryServiceApp.RollBack(info); !st.ok())
    return response::FailWithMessage(st.error().text(), c);
  response::OkWithMessage("回滚成功", c);
}

void AutoCodeHistoryApi::Delete(http::Context& c) {
  kvz::request::GetById info;
  if (auto st = http::ShouldBindJSON(c, info); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = AutoCodeHistoryServiceApp.Delete(info); !st.ok()) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void AutoCodeHistoryApi::GetList(http::Context& c) {
  sys::request::SysAutoHistory search;
  if (auto st = http::ShouldBindJSON(c, search); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  std::vector<sys::response::AutoCodeHistory> list;
  int64_t total = 0;
  if (auto st = AutoCodeHistoryServiceApp.GetList(search.PageInfo, list, total); !st.ok())
    return Fail(c, "获取失败", st.error());
  response::PageResult page;
  page.List = ListJson(list);
  page.Total = total;
  page.Page = search.PageInfo.Page;
  page.PageSize = search.PageInfo.PageSize;
  response::OkWithDetailed(page, "获取成功", c);
}

}  // namespace kvz::v1::system
