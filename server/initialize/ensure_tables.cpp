#include "initialize/ensure_tables.h"

#include "model/example/records.h"
#include "model/system/records.h"
#include "utils/orm/db.h"

namespace kvz::initialize {

namespace sys = model::system;
namespace exa = model::example;
using service::system::InitContext;

namespace {

// The tables in the order this initialiser makes them.
template <class F>
bool EachRecord(F&& f) {
  return f(orm::SchemaOf<sys::SysApi>()) && f(orm::SchemaOf<sys::SysUser>()) &&
         f(orm::SchemaOf<sys::SysBaseMenu>()) && f(orm::SchemaOf<sys::SysAuthority>()) &&
         f(orm::SchemaOf<sys::JwtBlacklist>()) && f(orm::SchemaOf<sys::SysDictionary>()) &&
         f(orm::SchemaOf<sys::SysAutoCodeHistory>()) && f(orm::SchemaOf<sys::SysOperationRecord>()) &&
         f(orm::SchemaOf<sys::SysDictionaryDetail>()) && f(orm::SchemaOf<sys::SysBaseMenuParameter>()) &&
         f(orm::SchemaOf<sys::SysBaseMenuBtn>()) && f(orm::SchemaOf<sys::SysAuthorityBtn>()) &&
         f(orm::SchemaOf<sys::SysAutoCode>()) && f(orm::SchemaOf<sys::SysChatGptOption>()) &&
         f(orm::SchemaOf<sys::CasbinRule>()) && f(orm::SchemaOf<exa::ExaFile>()) &&
         f(orm::SchemaOf<exa::ExaCustomer>()) && f(orm::SchemaOf<exa::ExaFileChunk>()) &&
         f(orm::SchemaOf<exa::ExaFileUploadAndDownload>());
}

}  // namespace

Status MigrateListIndexes(const orm::DB& db) {
  struct Def {
    std::string table;
    std::string suffix;
    std::vector<std::string> columns;
  };
  const std::string apis = db.TableOf(orm::SchemaOf<sys::SysApi>());
  const std::string details = db.TableOf(orm::SchemaOf<sys::SysDictionaryDetail>());
  const std::string records = db.TableOf(orm::SchemaOf<sys::SysOperationRecord>());
  std::string user_roles;
  for (const auto& j : orm::SchemaOf<sys::SysUser>().joins)
    if (j.table == "sys_user_authority") user_roles = db.JoinTable(j);
  const std::vector<Def> defs = {
      // The API list in its default order (group, then id), and the check
      // for an existing path and method before a create.
      {apis, "list", {"deleted_at", "api_group", "id"}},
      {apis, "path_method", {"path", "method"}},
      // A dictionary's entries by sort mark.
      {details, "list", {"deleted_at", "sys_dictionary_id", "sort", "id"}},
      // Operation records newest first.
      {records, "list", {"deleted_at", "id"}},
      // The users holding a role (the key covers the roles of a user).
      {user_roles, "authority", {"sys_authority_authority_id", "sys_user_id"}},
  };
  for (const auto& d : defs) {
    if (d.table.empty()) continue;
    auto has = db.HasTable(d.table);
    if (!has.ok()) return has.error();
    if (!*has) continue;
    if (auto st = db.EnsureIndex(d.table, "idx_" + d.table + "_" + d.suffix, d.columns); !st.ok()) return st;
  }
  return Ok();
}

std::function<bool()>& HasPaddingFunHook() {
  static std::function<bool()> f = [] { return false; };
  return f;
}

std::function<void()>& OnDbConnectedHook() {
  static std::function<void()> f = [] {};
  return f;
}

Result<InitContext> EnsureTables::MigrateTable(const InitContext& ctx) {
  const orm::DB* db = ctx.Get<orm::DB>("db");
  if (!db || !*db) return service::system::ErrMissingDBContext;
  // Each table on its own: one that fails does not keep the others back.
  EachRecord([&](const orm::Schema& s) {
    (void)db->MigrateSchema(s);
    return true;
  });
  (void)MigrateListIndexes(*db);
  return ctx;
}

bool EnsureTables::TableCreated(const InitContext& ctx) {
  const orm::DB* db = ctx.Get<orm::DB>("db");
  if (!db || !*db) return false;
  return EachRecord([&](const orm::Schema& s) {
    auto has = db->HasTable(db->TableOf(s));
    return has.ok() && *has;
  });
}

bool EnsureTables::DataInserted(const InitContext&) { return !HasPaddingFunHook()(); }

Result<InitContext> EnsureTables::InitializeData(const InitContext& ctx) {
  OnDbConnectedHook()();
  return ctx;
}

}  // namespace kvz::initialize
