#include "service/system/sys_user.h"

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "service/system/sys_grant_scope.h"
#include "service/system/sys_user_facts.h"
#include "utils/bcrypt.h"
#include "utils/orm/associations.h"
#include "utils/uuid.h"

namespace kvz::service::system {

using model::system::SysAuthority;
using model::system::SysAuthorityMenu;
using model::system::SysBaseMenu;
using model::system::SysUser;
using model::system::SysUserAuthority;

namespace {

kvz::system::UserFacts& Facts() { return kvz::system::UserFactsApp(); }

// A hash of the stored cost over a password nobody knows, made once.
const std::string& DummyHash() {
  static const std::string h = [] {
    auto made = utils::BcryptHash(Uuid::NewV4().String());
    // Hashing never failed in practice; the fixed form below has the same
    // cost, so the check still takes its time.
    return made.ok() ? *made : std::string("$2a$10$7EqJtq98hPqEX7fNZaFWoOhi5BWX4Z3ZH8VdVvOSBCeyZdN0Sak5W");
  }();
  return h;
}

// Tells the token check what a write did to the user, whatever the write's
// outcome (a failed statement may still have changed a row).
template <class R>
R Told(uint64_t id, R r) {
  Facts().Refresh(id);
  return r;
}

// Authorities (through the link table) and Authority (by authority_id) of
// every user in the list.
Status LoadRoles(const orm::DB& db, std::vector<SysUser>& users) {
  if (auto st = orm::PreloadMany2Many(db, users, &SysUser::Authorities, "Authorities"); !st.ok()) return st;
  return orm::PreloadBelongsTo(db, users, &SysUser::Authority, "authority_id", "authority_id");
}

Status LoadRoles(const orm::DB& db, SysUser& user) {
  std::vector<SysUser> one{std::move(user)};
  auto st = LoadRoles(db, one);
  user = std::move(one[0]);
  return st;
}

// Replaces the user's link rows and makes the first role current; runs
// inside the caller's transaction.
Status ReplaceRoles(orm::DB& tx, uint64_t id, const std::vector<uint64_t>& ids) {
  // Roles are given, never made: an id that names no role is refused.
  if (auto st = kvz::system::CheckRolesExist(tx, ids); !st.ok()) return st;
  auto del = tx.Model<SysUserAuthority>().Where("sys_user_id = ?", id).Delete();
  if (!del.ok()) return del.error();
  if (ids.empty()) return Error("empty slice found");
  for (uint64_t a : ids) {
    SysUserAuthority link{id, a};
    if (auto st = tx.Create(link); !st.ok()) return st;
  }
  SysUser user;
  if (auto st = tx.Model<SysUser>().Where("id = ?", id).First(user); !st.ok()) return st;
  auto up = tx.Model<SysUser>().Where("id = ?", id).Update("authority_id", ids.front());
  if (!up.ok()) return up.error();
  return Ok();
}

}  // namespace

void UserAuthorityDefaultRouter(SysUser& user) {
  auto db = global::KVZ_DB();
  if (!db) return;
  std::vector<SysAuthorityMenu> links;
  if (!db.Model<SysAuthorityMenu>().Where("sys_authority_authority_id = ?", user.AuthorityId).Find(links).ok())
    return;
  std::vector<std::string> names;
  for (const auto& l : links) names.push_back(l.MenuName);
  if (names.empty()) {
    user.Authority.DefaultRouter = "404";
    return;
  }
  SysBaseMenu menu;
  auto st = db.Model<SysBaseMenu>()
                .Where("name = ?", user.Authority.DefaultRouter)
                .Where("name IN ?", names)
                .First(menu);
  if (!st.ok() && orm::IsNotFound(st.error())) user.Authority.DefaultRouter = "404";
}

Result<SysUser> UserService::Login(const SysUser& u) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  SysUser user;
  if (auto st = db.Model<SysUser>().Where("username = ?", u.Username).First(user); !st.ok()) {
    // A name that matches no user costs the same hash as a wrong password,
    // so that the answer's time does not tell which names exist.
    (void)utils::BcryptCheck(u.Password, DummyHash());
    return st.error();
  }
  if (!utils::BcryptCheck(u.Password, user.Password)) return Error(kErrWrongPassword);
  if (auto st = LoadRoles(db, user); !st.ok()) return st.error();
  UserAuthorityDefaultRouter(user);
  return user;
}

Status UserService::Register(SysUser& u) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  // The hash is slow: it is made before the lock, so that registrations
  // wait for each other only over the check and the insert.
  auto hash = utils::BcryptHash(u.Password);
  if (!hash.ok()) return hash.error();
  // The name check and the insert run under one lock, so two registrations
  // of one name never both pass the check.
  auto lk = kvz::system::LockAccessWrites();
  SysUser existing;
  auto found = db.Model<SysUser>().Where("username = ?", u.Username).First(existing);
  if (found.ok() || !orm::IsNotFound(found.error())) {
    u = SysUser{};
    return Error(kErrUsernameTaken);
  }
  // Roles are given, never made: every id, the current role's included,
  // must name a stored role. An empty current role takes the default,
  // the administrator role, which must be stored as well.
  std::vector<uint64_t> roles{u.AuthorityId == 0 ? kvz::system::kAdministratorRole : u.AuthorityId};
  for (const auto& a : u.Authorities) roles.push_back(a.AuthorityId);
  if (auto st = kvz::system::CheckRolesExist(db, roles); !st.ok()) return st;
  u.Password = std::move(*hash);
  u.UUID = Uuid::NewV4().String();
  auto st = db.Transaction([&](orm::DB& tx) -> Status {
    if (auto st = tx.Create(u); !st.ok()) return st;
    for (const auto& a : u.Authorities) {
      SysUserAuthority link{u.Model.ID, a.AuthorityId};
      if (auto st = tx.Create(link); !st.ok()) return st;
    }
    return Ok();
  });
  if (u.Model.ID != 0) Facts().Refresh(u.Model.ID);
  return st;
}

Result<SysUser> UserService::ChangePassword(const SysUser& u, const std::string& new_password) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  SysUser user;
  if (auto st = db.Model<SysUser>().Where("id = ?", u.Model.ID).First(user); !st.ok()) return st.error();
  if (!utils::BcryptCheck(u.Password, user.Password)) return Error(kErrOldPassword);
  auto hash = utils::BcryptHash(new_password);
  if (!hash.ok()) return hash.error();
  user.Password = std::move(*hash);
  if (auto st = Facts().Load(); !st.ok()) return st.error();
  // The new hash and the instant that retires the tokens of the old
  // password commit together.
  auto st = db.Transaction([&](orm::DB& tx) -> Status {
    if (auto st = tx.Save(user); !st.ok()) return st;
    return kvz::system::UserFacts::RecordPasswordChange(tx, user.Model.ID);
  });
  Facts().Refresh(user.Model.ID);
  if (!st.ok()) return st.error();
  return user;
}

Result<std::pair<std::vector<SysUser>, int64_t>> UserService::GetUserInfoList(const request::PageInfo& info) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  auto total = db.Model<SysUser>().Count();
  if (!total.ok()) return total.error();
  // A page size of 0 reads nothing, a negative one sets no limit, and a
  // skip count of 0 or less skips nothing.
  int64_t size = info.PageSize;
  int64_t skip = size * (static_cast<int64_t>(info.Page) - 1);
  std::vector<SysUser> list;
  if (auto st = db.Model<SysUser>().Order("id").Limit(size < 0 ? -1 : size).Offset(skip).Find(list); !st.ok()) return st.error();
  if (auto st = LoadRoles(db, list); !st.ok()) return st.error();
  return std::make_pair(std::move(list), *total);
}

Status UserService::SetUserAuthority(uint64_t id, uint64_t authority_id) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  SysUserAuthority link;
  auto held = db.Model<SysUserAuthority>()
                  .Where("sys_user_id = ? AND sys_authority_authority_id = ?", id, authority_id)
                  .Take(link);
  if (!held.ok() && orm::IsNotFound(held.error())) return Error(kErrRoleNotHeld);
  SysUser user;
  if (auto st = db.Model<SysUser>().Where("id = ?", id).First(user); !st.ok()) return st;
  auto up = Told(id, db.Model<SysUser>().Where("id = ?", id).Update("authority_id", authority_id));
  if (!up.ok()) return up.error();
  return Ok();
}

Status UserService::SetUserAuthorities(uint64_t id, const std::vector<uint64_t>& authority_ids) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  // Under the access lock: a role deleted meanwhile cannot be linked.
  auto lk = kvz::system::LockAccessWrites();
  return Told(id, db.Transaction([&](orm::DB& tx) { return ReplaceRoles(tx, id, authority_ids); }));
}

Status UserService::DeleteUser(uint64_t id) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  // The user's tokens stop acting once the row is gone, before the links go.
  auto del = Told(id, db.Model<SysUser>().Where("id = ?", id).Delete());
  if (!del.ok()) return del.error();
  auto links = Told(id, db.Model<SysUserAuthority>().Where("sys_user_id = ?", id).Delete());
  if (!links.ok()) return links.error();
  return Ok();
}

Status UserService::SetUserInfo(const SysUser& u) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  auto up = Told(u.Model.ID, db.Model<SysUser>()
                                 .Where("id = ?", u.Model.ID)
                                 .UpdateColumns({{"nick_name", u.NickName},
                                                 {"header_img", u.HeaderImg},
                                                 {"phone", u.Phone},
                                                 {"email", u.Email},
                                                 {"side_mode", u.SideMode},
                                                 {"enable", u.Enable}}));
  if (!up.ok()) return up.error();
  return Ok();
}

Status UserService::SetSelfInfo(const SysUser& u) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  SysUser values;
  values.NickName = u.NickName;
  values.HeaderImg = u.HeaderImg;
  values.Phone = u.Phone;
  values.Email = u.Email;
  values.SideMode = u.SideMode;
  // One's own profile never reaches `enable` (a frozen user must not thaw
  // itself with a token it still holds) nor the roles.
  auto up = Told(u.Model.ID, db.Model<SysUser>().Where("id = ?", u.Model.ID).Updates(values));
  if (!up.ok()) return up.error();
  return Ok();
}

Result<SysUser> UserService::GetUserInfo(const std::string& uuid) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  SysUser user;
  if (auto st = db.Model<SysUser>().Where("uuid = ?", uuid).First(user); !st.ok()) return st.error();
  if (auto st = LoadRoles(db, user); !st.ok()) return st.error();
  UserAuthorityDefaultRouter(user);
  return user;
}

Result<SysUser> UserService::FindUserById(uint64_t id) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  SysUser u;
  auto st = db.Model<SysUser>().Where("id = ?", id).First(u);
  if (!st.ok()) return st.error();
  return u;
}

Status UserService::ResetPassword(uint64_t id) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  std::string password = global::KVZ_CONFIG()->System.DefaultPassword;
  // An empty password could never be used to log in: refuse the reset.
  if (password.empty()) return Error("system.default-password is not set");
  auto hash = utils::BcryptHash(password);
  if (!hash.ok()) return hash.error();
  if (auto st = Facts().Load(); !st.ok()) return st;
  auto st = db.Transaction([&](orm::DB& tx) -> Status {
    auto up = tx.Model<SysUser>().Where("id = ?", id).Update("password", *hash);
    if (!up.ok()) return up.error();
    // No such user: nothing to retire (and no row for a later user).
    if (*up == 0) return Ok();
    return kvz::system::UserFacts::RecordPasswordChange(tx, id);
  });
  Facts().Refresh(id);
  return st;
}

UserService& UserServiceApp() {
  static UserService s;
  return s;
}

}  // namespace kvz::service::system
