/*
 * Serves the generation history table: it returns a stored request, tests for a live repeat, lists
 * and deletes rows, and rolls back one generation. RollBack runs under the generator's shared
 * lock. It removes the row's registered APIs, can drop its table, moves each generated file into a
 * dated recycle folder, strips injected code from source files and undoes registrations through
 * the hooks. Only when every source file is restored does it set Flag to 1. Repeat counts only
 * Flag 0 rows, so a rolled-back generation no longer blocks a new one.
 */
#include "service/system/sys_auto_code_history.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "model/system/records.h"
#include "service/system/sys_auto_code.h"
#include "utils/ast/ast.h"
#include "utils/auto_clear_code.h"
#include "utils/file_operations.h"
#include "utils/orm/db.h"
#include "utils/time.h"

namespace kvz::system {

namespace sys = model::system;

namespace {

// Every piece is kept, empty ones included: "1;2;" gives {"1","2",""} and "" gives {""}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

std::string Base(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// "/a/b/c.go" gives "/a/b", "/x" gives "/", and "x" gives ".".
std::string Dir(const std::string& p) {
  size_t s = p.rfind('/');
  if (s == std::string::npos) return ".";
  return s == 0 ? "/" : p.substr(0, s);
}

}  // namespace

Result<std::vector<int64_t>> ReadApiIds(const std::string& apiIDs) {
  std::vector<int64_t> ids;
  if (apiIDs.empty()) return ids;
  auto parts = Split(apiIDs, ';');
  // The piece after the last ";" is dropped, so "1;2;" yields 1 and 2, while "7" with no separator
  // yields nothing.
  parts.pop_back();
  for (const auto& p : parts) {
    // errno is reset so that the ERANGE test below sees only this parse.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(p.c_str(), &end, 10);
    // strtoll by itself skips leading spaces and stops early. The character test plus the end test
    // require the whole piece to be a signed decimal, so " 5", "5x" and "" all fail.
    bool digits = !p.empty() && p.find_first_not_of("+-0123456789") == std::string::npos;
    if (!digits || end != p.c_str() + p.size()) return Error("strconv.Atoi: parsing \"" + p + "\": invalid syntax");
    if (errno == ERANGE) return Error("strconv.Atoi: parsing \"" + p + "\": value out of range");
    ids.push_back(v);
  }
  return ids;
}

Result<std::string> AutoCodeHistoryService::First(const kvz::request::GetById& info) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  sys::SysAutoCodeHistory h;
  // Only request_meta is loaded. A missing id returns the query's error.
  auto st = db.Model<sys::SysAutoCodeHistory>().Select({"request_meta"}).Where("id = ?", info.ID).First(h);
  if (!st.ok()) return st.error();
  return h.RequestMeta;
}

bool AutoCodeHistoryService::Repeat(const std::string& businessDB, const std::string& structName,
                                    const std::string& package) const {
  auto db = global::KVZ_DB();
  if (!db) return false;
  auto n = db.Model<sys::SysAutoCodeHistory>()
               .Where("business_db = ? AND struct_name = ? AND package = ? AND flag = 0", businessDB, structName, package)
               .Count();
  return n.ok() && *n > 0;
}

Status AutoCodeHistoryService::RollBack(const model::system::request::RollBack& info) const {
  // The recursive lock is the generator's own, so a rollback never interleaves with a generation.
  std::lock_guard<std::recursive_mutex> lk(AutoCodeLock());
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  sys::SysAutoCodeHistory h;
  auto st = db.Model<sys::SysAutoCodeHistory>().Where("id = ?", info.ID).First(h);
  if (!st.ok()) return st;
  auto ids = ReadApiIds(h.ApiIDs);
  if (!ids.ok()) return ids.error();
  auto& log = global::KVZ_LOG();
  auto& hooks = AutoCodeHooksApp();
  // Failures of the API and table steps are only logged and do not stop the file restoration.
  if (hooks.DeleteApisByIds) {
    kvz::request::IdsReq req;
    req.Ids = *ids;
    auto d = hooks.DeleteApisByIds(req);
    if (!d.ok()) log.Error("ClearTag DeleteApiByIds:", {global::Err(d.error())});
  }
  if (info.DeleteTable) {
    auto d = AutoCodeServiceApp.DropTable(h.BusinessDB, h.TableName);
    if (!d.ok()) log.Error("ClearTag DropTable:", {global::Err(d.error())});
  }
  auto cfg = global::KVZ_CONFIG();
  const std::string root = cfg->AutoCode.Root;
  const std::string date = Time::Now().Format("%Y%m%d");
  std::vector<std::string> unrestored;
  for (const auto& p : Split(h.AutoCodePath, ';')) {
    // Only absolute paths that CleanPath leaves unchanged are moved.
    if (p.empty() || p[0] != '/' || autocode::CleanPath(p) != p) continue;
    // The last three path elements are kept: "/s/api/v1/x.go" goes to
    // root/rm_file/<date>/api/v1/x.go.
    std::string bin = autocode::PathJoin({root, "rm_file", date, Base(Dir(Dir(p))), Base(Dir(p)), Base(p)});
    // A nanosecond suffix is appended until the name is free, so an earlier move on the same day
    // is not overwritten.
    while (utils::FileExist(bin)) {
      std::cout << "文件已存在: " << bin << std::endl;
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count() % 1000000000;
      bin += "_" + std::to_string(ns);
    }
    auto m = utils::FileMove(p, bin);
    if (!m.ok()) {
      log.Error("file move err ", {global::Err(m.error())});
      // A file already gone (an earlier rollback took it) leaves nothing to
      // restore; one still in the source tree does.
      if (utils::FileExist(p)) unrestored.push_back(m.error().text());
    }
  }
  for (const auto& piece : Split(h.InjectionMeta, ';')) {
    // Each piece reads file@…@code. Only the file and the code to remove are used.
    auto parts = Split(piece, '@');
    if (parts.size() != 3 || !utils::FileExist(parts[0])) continue;
    // The member's line comes out only of well-formed source, so that the
    // undo never edits a broken file further.
    if (auto st = ast::CheckFile(parts[0]); !st.ok()) {
      unrestored.push_back(st.error().text());
      continue;
    }
    auto st = utils::AutoClearCode(parts[0], parts[2]);
    // The not-found answer means the code is already gone, so a repeated rollback still succeeds.
    if (!st.ok() && st.error().text() != "未找到内容") unrestored.push_back(parts[0] + ": " + st.error().text());
  }
  if (hooks.RollBackAst) {
    if (auto st = hooks.RollBackAst(h.Package, h.StructName); !st.ok()) unrestored.push_back(st.error().text());
  }
  if (!unrestored.empty()) {
    // The row stays live: the generation is not undone until every file is
    // back, and a rollback once the files are mended finishes the work.
    std::string text = "回滚未能还原源码文件:";
    for (const auto& u : unrestored) text += " " + u + ";";
    log.Error(text);
    return Error(text);
  }
  // Flag 1 takes the row out of Repeat's flag = 0 count.
  h.Flag = 1;
  return db.Save(h);
}

Status AutoCodeHistoryService::Delete(const kvz::request::GetById& info) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  auto n = db.Model<sys::SysAutoCodeHistory>().Where("id = ?", info.ID).Delete();
  // A count of zero deleted rows still returns Ok.
  if (!n.ok()) return n.error();
  return Ok();
}

Status AutoCodeHistoryService::GetList(const kvz::request::PageInfo& info,
                                       std::vector<model::system::response::AutoCodeHistory>& list,
                                       int64_t& total) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  auto n = db.Model<sys::SysAutoCodeHistory>().Count();
  if (!n.ok()) return n.error();
  total = *n;
  int64_t limit = info.PageSize;
  // Page 1 gives offset 0, and page 3 of size 10 gives 20. Page 0 goes negative and is clamped to
  // 0 below. The int64 product avoids int overflow.
  int64_t offset = static_cast<int64_t>(info.PageSize) * (static_cast<int64_t>(info.Page) - 1);
  orm::Query q(db, &orm::SchemaOf<model::system::response::AutoCodeHistory>(),
               db.TableName<sys::SysAutoCodeHistory>());
  // Ordering by id after updated_at keeps rows with equal times in a fixed order across pages.
  q.Where("deleted_at IS NULL").Order("updated_at desc").Order("id desc").Limit(limit).Offset(offset < 0 ? 0 : offset);
  return q.Find(list);
}

}  // namespace kvz::system
