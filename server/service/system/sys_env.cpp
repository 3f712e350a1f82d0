#include "service/system/sys_env.h"

#include <mutex>
#include <optional>

#include "config/config.h"
#include "global/db.h"
#include "model/system/identity.h"
#include "service/system/jwt_black_list.h"
#include "service/system/sys_grant_scope.h"
#include "service/system/sys_user_facts.h"
#include "utils/bcrypt.h"
#include "utils/jwt.h"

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
  // The new password retires the tokens of the old one (the seeded
  // administrator's, say) in the same commit.
  if (auto st = kvz::system::UserFactsApp().Load(); !st.ok()) return st;
  auto st = db.Transaction([&](orm::DB& tx) -> Status {
    auto n = tx.Model<model::system::SysUser>().Where("id = ?", id).Updates(values);
    if (!n.ok()) return n.error();
    if (*n == 0) return Error("record not found");
    return kvz::system::UserFacts::RecordPasswordChange(tx, id);
  });
  kvz::system::UserFactsApp().Refresh(id);
  return st;
}

namespace {

struct AdminStep {
  std::mutex mu;
  std::optional<std::string> client;
  std::chrono::steady_clock::time_point opened;
};

AdminStep& Step() {
  static AdminStep s;
  return s;
}

}  // namespace

void OpenAdminStep(const std::string& client) {
  auto& s = Step();
  std::lock_guard<std::mutex> lk(s.mu);
  s.client = client;
  s.opened = std::chrono::steady_clock::now();
}

void CloseAdminStep() {
  auto& s = Step();
  std::lock_guard<std::mutex> lk(s.mu);
  s.client.reset();
}

bool AdminStepOpenFor(const std::string& client) { return AdminStepOpenFor(client, std::chrono::steady_clock::now()); }

bool AdminStepOpenFor(const std::string& client, std::chrono::steady_clock::time_point now) {
  auto& s = Step();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.client && *s.client == client && now >= s.opened && now - s.opened <= kAdminStepWindow;
}

bool TokenActsAsAdministrator(const std::string& token) {
  if (token.empty() || kvz::system::JwtServiceApp.IsBlacklist(token)) return false;
  auto claims = utils::NewJWT().ParseToken(token);
  if (!claims.ok() || claims->AuthorityId != kvz::system::kAdministratorRole) return false;
  auto& facts = kvz::system::UserFactsApp();
  if (!facts.Ready() && !facts.Load().ok()) return false;
  return kvz::system::Acts(facts.Standing(*claims));
}

}  // namespace kvz::service::system
