#include "service/system/sys_env.h"

#include "config/config.h"
#include "global/db.h"
#include "model/system/identity.h"
#include "utils/bcrypt.h"

namespace kvz::service::system {

bool IsDbConfiged(const config::Server& cfg) {
  const std::string& t = cfg.System.DbType;
  if (t == "mysql") return cfg.Mysql.IsConfiged();
  if (t == "mssql") return cfg.Mssql.IsConfiged();
  if (t == "pgsql") return cfg.Pgsql.IsConfiged();
  if (t == "oracle") return cfg.Oracle.IsConfiged();
  if (t == "sqlite") return !cfg.Sqlite.Path.empty() && !cfg.Sqlite.Dbname.empty();
  return false;
}

bool SetupClosed(const config::Server& cfg) {
  if (cfg.System.Inited) return true;
  // The section start-up opens (any type it does not know takes MySQL); a
  // complete section always names its database.
  const std::string& t = cfg.System.DbType;
  const config::GeneralDB& main = t == "mssql"    ? static_cast<const config::GeneralDB&>(cfg.Mssql)
                                  : t == "pgsql"  ? static_cast<const config::GeneralDB&>(cfg.Pgsql)
                                  : t == "oracle" ? static_cast<const config::GeneralDB&>(cfg.Oracle)
                                  : t == "sqlite" ? static_cast<const config::GeneralDB&>(cfg.Sqlite)
                                                  : static_cast<const config::GeneralDB&>(cfg.Mysql);
  if (!main.Dbname.empty()) return true;
  // The db-list entry "system" stands in for the main database at start.
  for (const auto& e : cfg.DBList)
    if (!e.Disable && e.AliasName == "system" && !e.Dbname.empty()) return true;
  return false;
}

Status UpdateAdministrator(uint64_t id, const std::string& username, const std::string& password,
                           const std::string& nick_name, const std::string& phone, const std::string& email) {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  auto hash = utils::BcryptHash(password);
  if (!hash.ok()) return hash.error();
  // Only the non-empty fields are written (the zero fields of the record
  // are left out), so name and password always change and the profile
  // keeps what the request leaves empty.
  model::system::SysUser values;
  values.Username = username;
  values.Password = *hash;
  values.NickName = nick_name;
  values.Phone = phone;
  values.Email = email;
  auto n = db.Model<model::system::SysUser>().Where("id = ?", id).Updates(values);
  if (!n.ok()) return n.error();
  if (*n == 0) return Error("record not found");
  return Ok();
}

}  // namespace kvz::service::system
