/*
 * Handlers for the code generator and its history. The discovery routes list the databases, tables
 * and columns of the connection chosen by businessDB. PreviewTemp and CreateTemp both run
 * Pretreatment and then SetPackageT before calling the service. CreateTemp holds the recursive
 * generator lock across the request check, the optional API row creation, the generation, and the
 * read and unlink of the archive. It reports every outcome in the success and msg headers with
 * status 200. The history handlers forward ids and page info to the history service.
 */
#include "api/v1/system/sys_auto_code.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "config/config.h"
#include "global/config.h"
#include "global/log.h"
#include "model/common/request.h"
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

using typed::FailLogged;

}  // namespace

// Encodes text as a URL query component. Letters, digits and -_.~ stay as they are, a space
// becomes '+', and any other byte becomes %XY in uppercase hex, one escape per byte of a multibyte
// character. For example, "a b/" gives "a+b%2F".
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
      // The high nibble is written first, so 0x2F gives '2' and then 'F'.
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

typed::Reply<AutoCodePreviewReply> AutoCodeApi::PreviewTemp(sys::AutoCodeStruct a) {
  a.Pretreatment();
  kvz::system::autocode::SetPackageT(a);
  auto m = AutoCodeServiceApp.PreviewTemp(a);
  if (!m.ok()) return FailLogged("预览失败", m.error());
  return typed::Ok(AutoCodePreviewReply{std::move(*m)}, "预览成功");
}

typed::Written AutoCodeApi::CreateTemp(sys::AutoCodeStruct a, http::Context& c) {
  // The reply is the archive, or its failure in the success and msg headers.
  a.Pretreatment();
  // Held until the archive has been read and removed, so no other
  // generation can replace it before it is sent.
  std::lock_guard<std::recursive_mutex> lk(kvz::system::AutoCodeLock());
  // A request whose names cannot become source is refused before the API
  // rows are written, so that a refusal leaves nothing behind.
  if (auto st = kvz::system::autocode::CheckRequest(a); !st.ok()) {
    // A refusal here answers 200 with success=false and no body. The msg header carries the
    // escaped text, so non-ASCII text fits in a header value.
    c.Header("success", "false");
    c.Header("msg", QueryEscape(st.error().text()));
    c.Status(200);
    return {};
  }
  std::vector<uint64_t> ids;
  // API rows are created only on request, and their ids go on to CreateTemp. If this step fails,
  // generation is skipped, but rows already written are not removed here.
  if (a.AutoCreateApiToSql) {
    auto r = AutoCodeServiceApp.AutoCreateApi(a);
    if (!r.ok()) {
      const char* text = "自动化创建失败!请自行清空垃圾数据!";
      global::KVZ_LOG().Error(text, {global::Err(r.error())});
      c.Header("success", "false");
      c.Header("msg", QueryEscape(text));
      c.Status(200);
      return {};
    }
    ids = *r;
  }
  kvz::system::autocode::SetPackageT(a);
  auto st = AutoCodeServiceApp.CreateTemp(a, ids);
  if (!st.ok()) {
    // An IsErrAutoMove error is answered as success=true with the kErrAutoMove text and no archive
    // body.
    if (kvz::system::IsErrAutoMove(st.error())) {
      c.Header("success", "true");
      c.Header("msg", QueryEscape(kvz::system::kErrAutoMove));
      c.Status(200);
      return {};
    }
    c.Header("success", "false");
    c.Header("msg", QueryEscape(st.error().text()));
    c.Status(200);
    ::unlink(kvz::system::kAutoCodeZip);
    return {};
  }
  // The archive is unlinked before the read result is checked, so it is removed whether or not the
  // read worked. The lock is still held at this point.
  auto body = utils::ReadWholeFile(kvz::system::kAutoCodeZip);
  ::unlink(kvz::system::kAutoCodeZip);
  if (!body.ok()) {
    c.Header("success", "false");
    c.Header("msg", QueryEscape(body.error().text()));
    c.Status(200);
    return {};
  }
  c.Header("Content-Disposition", "attachment; filename=kelvanzorin.zip");
  c.Header("success", "true");
  // The archive bytes go out under the application/json type, and Content-Disposition names the
  // download kelvanzorin.zip.
  c.Data(200, "application/json", std::move(*body));
  return {};
}

typed::Message AutoCodeApi::CreatePackage(const sys::SysAutoCode& pkg) {
  if (auto st = AutoCodeServiceApp.CreateAutoCode(pkg); !st.ok()) return FailLogged("创建失败", st.error());
  return typed::Done("创建成功");
}

typed::Reply<AutoCodePackagesReply> AutoCodeApi::GetPackage() {
  auto pkgs = AutoCodeServiceApp.GetPackage();
  if (!pkgs.ok()) return FailLogged("获取失败", pkgs.error());
  return typed::Ok(AutoCodePackagesReply{std::move(*pkgs)}, "获取成功");
}

typed::Message AutoCodeApi::DelPackage(const sys::SysAutoCode& pkg) {
  if (auto st = AutoCodeServiceApp.DelPackage(pkg); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Reply<AutoCodeDbsReply> AutoCodeApi::GetDB(const AutoCodeDbQuery&, http::Context& c) {
  // The reply also lists every configured DBList entry, disabled ones included, with their Disable
  // flag copied.
  std::string business = c.Query("businessDB");
  auto dbs = AutoCodeServiceApp.Database(business).GetDB(business);
  if (!dbs.ok()) return FailLogged("获取失败", dbs.error());
  AutoCodeDbsReply r{std::move(*dbs), {}};
  for (const auto& e : global::KVZ_CONFIG()->DBList) r.dbList.push_back({e.AliasName, e.Dbname, e.Disable, e.Type});
  return typed::Ok(std::move(r), "获取成功");
}

typed::Reply<AutoCodeTablesReply> AutoCodeApi::GetTables(const AutoCodeDbQuery&, http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  // When dbName is missing, the main MySQL database name configured in Mysql.Dbname is used.
  std::string db_name = c.GetQuery("dbName").value_or(cfg->Mysql.Dbname);
  std::string business = c.Query("businessDB");
  auto tables = AutoCodeServiceApp.Database(business).GetTables(business, db_name);
  if (!tables.ok()) return FailLogged("查询table失败", tables.error());
  return typed::Ok(AutoCodeTablesReply{std::move(*tables)}, "获取成功");
}

typed::Reply<AutoCodeColumnsReply> AutoCodeApi::GetColumn(const AutoCodeDbQuery&, http::Context& c) {
  auto cfg = global::KVZ_CONFIG();
  std::string business = c.Query("businessDB");
  std::string db_name = c.GetQuery("dbName").value_or(cfg->Mysql.Dbname);
  std::string table = c.Query("tableName");
  auto cols = AutoCodeServiceApp.Database(business).GetColumn(business, table, db_name);
  if (!cols.ok()) return FailLogged("获取失败", cols.error());
  return typed::Ok(AutoCodeColumnsReply{std::move(*cols)}, "获取成功");
}

// ---- history ----

typed::Reply<AutoCodeMetaReply> AutoCodeHistoryApi::First(const kvz::request::GetById& info) {
  auto meta = AutoCodeHistoryServiceApp.First(info);
  // First and RollBack hand the service's own text to the client without logging it. Delete and
  // GetList log the error and reply with a fixed text.
  if (!meta.ok()) return typed::Fail(meta.error().text());
  return typed::Ok(AutoCodeMetaReply{std::move(*meta)}, "获取成功");
}

typed::Message AutoCodeHistoryApi::RollBack(const sys::request::RollBack& info) {
  if (auto st = AutoCodeHistoryServiceApp.RollBack(info); !st.ok()) return typed::Fail(st.error().text());
  return typed::Done("回滚成功");
}

typed::Message AutoCodeHistoryApi::Delete(const kvz::request::GetById& info) {
  if (auto st = AutoCodeHistoryServiceApp.Delete(info); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Reply<typed::Page<sys::response::AutoCodeHistory>> AutoCodeHistoryApi::GetList(
    const sys::request::SysAutoHistory& search) {
  std::vector<sys::response::AutoCodeHistory> list;
  // The service fills list and total through out-parameters. The page echoes the request's Page
  // and PageSize.
  int64_t total = 0;
  if (auto st = AutoCodeHistoryServiceApp.GetList(search.PageInfo, list, total); !st.ok())
    return FailLogged("获取失败", st.error());
  return typed::Ok(typed::MakePage(std::move(list), total, search.PageInfo.Page, search.PageInfo.PageSize), "获取成功");
}

}  // namespace kvz::v1::system
