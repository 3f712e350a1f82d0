/*
 * Start-up and shutdown steps for the databases and Redis, plus the table migration and the menu
 * imports. Connection failures go through StopStartup, which prints to standard error, flushes the
 * logger and exits with status 2. Migration and import failures are logged and returned to the
 * caller. Loading this file files the ensure_tables_created initialiser at order
 * kEnsureTablesOrder.
 */
#include "initialize/gorm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "core/gorm.h"
#include "core/redis.h"
#include "global/config.h"
#include "global/db.h"
#include "initialize/ensure_tables.h"
#include "global/log.h"
#include "model/example/records.h"
#include "model/system/records.h"
#include "service/system/sys_menu_config.h"

namespace kvz::initialize {

namespace sys = model::system;
namespace exa = model::example;

namespace {
// The table-ensuring initialiser is filed when the process starts.
const bool kEnsureTablesFiled = [] {
  // Runs during static initialisation of this file, before main.
  service::system::RegisterInit(kEnsureTablesOrder, std::make_shared<EnsureTables>());
  return true;
}();
}  // namespace

[[noreturn]] static void StopStartup(const Error& e) {
  std::fprintf(stderr, "%s\n", e.text().c_str());
  std::fflush(stderr);
  global::KVZ_LOG().Sync();
  std::exit(2);
}

void StartMainDB() {
  auto db = core::Gorm();
  if (!db.ok()) StopStartup(db.error());
  // SetDB also raises the database generation.
  global::SetDB(*db);
}

void StartDBList() {
  auto st = core::DBList();
  if (!st.ok()) StopStartup(st.error());
}

bool HasMainDB() { return static_cast<bool>(global::KVZ_DB()); }

void CloseMainDB() {
  // An absent handle is false, so nothing is closed.
  if (auto db = global::KVZ_DB()) db.Close();
}

void StartRedis() {
  auto cfg = global::KVZ_CONFIG();
  // Either multipoint mode or UseRedis starts Redis.
  if (cfg->System.UseMultipoint || cfg->System.UseRedis) core::Redis();
}

Status MigrateRegisteredTables(const orm::DB& db) {
  auto st = db.AutoMigrate<sys::SysApi, sys::SysUser, sys::SysBaseMenu, sys::JwtBlacklist, sys::SysAuthority,
                        sys::SysDictionary, sys::SysOperationRecord, sys::SysAutoCodeHistory, sys::SysDictionaryDetail,
                        sys::SysBaseMenuParameter, sys::SysBaseMenuBtn, sys::SysAuthorityBtn, sys::SysAutoCode,
                        sys::SysChatGptOption, exa::ExaFile, exa::ExaCustomer, exa::ExaFileChunk,
                        exa::ExaFileUploadAndDownload>();
  if (!st.ok()) return st;
  // Indexes are added only after every table migrated without error.
  return MigrateListIndexes(db);
}

Status RegisterTables() {
  (void)kEnsureTablesFiled;
  orm::DB db = global::KVZ_DB();
  // Without a main handle the error "sql: no database" is logged and returned like a migration
  // failure.
  Status st = db ? MigrateRegisteredTables(db) : Status(Error("sql: no database"));
  if (!st.ok()) {
    global::KVZ_LOG().Error("register table failed", {global::Err(st.error())});
    return st;
  }
  global::KVZ_LOG().Info("register table success");
  return Ok();
}

std::string PickMenuFile(const std::string& name, const std::string& etc_dir) {
  // Tries the name as given, relative to the working directory, then under etc_dir; the first
  // existing non-empty file wins, and a missing or empty file yields "".
  for (const std::string& p : {name, etc_dir + "/" + name}) {
    std::error_code ec;
    auto size = std::filesystem::file_size(p, ec);
    if (!ec && size > 0) return p;
  }
  return "";
}

// Replaceable; the default forwards the path to MenuServiceApp.
std::function<Status(const std::string&)>& ImportMenuConfigHook() {
  static std::function<Status(const std::string&)> f = [](const std::string& p) {
    return kvz::system::MenuServiceApp.ImportMenuConfig(p);
  };
  return f;
}

std::function<Status(const std::string&)>& ImportAdministratorAuthoritiesHook() {
  static std::function<Status(const std::string&)> f = [](const std::string& p) {
    return kvz::system::MenuServiceApp.ImportAdministratorAuthorities(p);
  };
  return f;
}

Status MenuConfigInit() {
  std::string p = PickMenuFile("menu_config.yaml");
  // No menu file is not an error: nothing is imported.
  if (p.empty()) return Ok();
  auto st = ImportMenuConfigHook()(p);
  if (!st.ok()) global::KVZ_LOG().Error("failed to import menu config", {global::Err(st.error())});
  return st;
}

Status AdministratorAuthoritiesInit() {
  std::string p = PickMenuFile("admin_menu_config.yaml");
  // As with the menu file, a missing file leaves the authorities untouched and returns Ok.
  if (p.empty()) return Ok();
  auto st = ImportAdministratorAuthoritiesHook()(p);
  if (!st.ok()) global::KVZ_LOG().Error("failed to import admin menu config", {global::Err(st.error())});
  return st;
}

}  // namespace kvz::initialize
