#include "service/system/sys_user_facts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "global/db.h"
#include "model/system/identity.h"
#include "model/system/sys_user_password_change.h"

namespace kvz::system {

using model::system::SysUser;
using model::system::SysUserAuthority;
using model::system::SysUserPasswordChange;

namespace {

struct Facts {
  int64_t enable = 0;
  std::vector<uint64_t> roles;  // sorted: the links and the current role
  int64_t password_changed = 0;
};

struct Snapshot {
  uint64_t db_generation = 0;
  std::unordered_map<uint64_t, Facts> users;
};

// Writers (loads and refreshes) run one at a time under `writer`, reading
// the database inside it so that a later refresh never publishes older
// rows than an earlier one. Each publish replaces the snapshot whole and
// raises `version`; readers compare the version with their thread's copy
// and lock only when it moved.
struct Store {
  std::mutex writer;
  std::mutex publish;
  std::shared_ptr<const Snapshot> current;  // under publish
  std::atomic<uint64_t> version{0};

  std::shared_ptr<const Snapshot> Current() {
    std::lock_guard<std::mutex> lk(publish);
    return current;
  }
  void Publish(std::shared_ptr<const Snapshot> s) {
    {
      std::lock_guard<std::mutex> lk(publish);
      current = std::move(s);
    }
    version.fetch_add(1, std::memory_order_release);
  }
};

Store& TheStore() {
  static Store s;
  return s;
}

// This thread's snapshot, renewed when a newer one was published.
const Snapshot* Seen() {
  struct Local {
    uint64_t version = ~uint64_t{0};
    std::shared_ptr<const Snapshot> snap;
  };
  thread_local Local local;
  Store& st = TheStore();
  uint64_t v = st.version.load(std::memory_order_acquire);
  if (v != local.version) {
    local.snap = st.Current();
    local.version = v;
  }
  return local.snap.get();
}

bool Current(const Snapshot* s) { return s && s->db_generation == global::KVZ_DBGeneration(); }

void Sort(std::vector<uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The facts of the listed users (all live users when `only` is null).
Status Read(const orm::DB& db, const uint64_t* only, std::unordered_map<uint64_t, Facts>& out) {
  std::vector<SysUser> users;
  auto q = db.Model<SysUser>().Select({"id", "authority_id", "enable"});
  if (only) q.Where("id = ?", *only);
  if (auto st = q.Find(users); !st.ok()) return st;
  std::vector<SysUserAuthority> links;
  auto lq = db.Model<SysUserAuthority>();
  if (only) lq.Where("sys_user_id = ?", *only);
  if (auto st = lq.Find(links); !st.ok()) return st;
  std::vector<SysUserPasswordChange> changes;
  auto cq = db.Model<SysUserPasswordChange>();
  if (only) cq.Where("user_id = ?", *only);
  if (auto st = cq.Find(changes); !st.ok()) return st;

  for (const auto& u : users) {
    Facts& f = out[u.Model.ID];
    f.enable = u.Enable;
    f.roles.push_back(u.AuthorityId);
  }
  for (const auto& l : links)
    if (auto it = out.find(l.SysUserId); it != out.end()) it->second.roles.push_back(l.SysAuthorityAuthorityId);
  for (const auto& c : changes)
    if (auto it = out.find(c.UserId); it != out.end()) it->second.password_changed = c.ChangedAt;
  for (auto& [id, f] : out) Sort(f.roles);
  return Ok();
}

}  // namespace

TokenStanding UserFacts::Standing(const request::CustomClaims& claims) const {
  const Snapshot* s = Seen();
  if (!Current(s)) return TokenStanding::kNotLoaded;
  auto it = s->users.find(claims.ID);
  if (it == s->users.end()) return TokenStanding::kNoUser;
  const Facts& f = it->second;
  if (f.enable != 1) return TokenStanding::kFrozen;
  if (!std::binary_search(f.roles.begin(), f.roles.end(), claims.AuthorityId)) return TokenStanding::kRoleLost;
  // Token times are whole seconds: a token whose not-before is the second
  // of the change may have been made just before it, and counts as old.
  if (f.password_changed != 0 &&
      (!claims.Registered.NotBefore || *claims.Registered.NotBefore <= f.password_changed))
    return TokenStanding::kStale;
  return TokenStanding::kActs;
}

bool UserFacts::Ready() const { return Current(Seen()); }

Status UserFacts::Load() {
  Store& st = TheStore();
  std::lock_guard<std::mutex> lk(st.writer);
  // The generation is read before the handle: a database set meanwhile
  // leaves these facts marked old.
  uint64_t generation = global::KVZ_DBGeneration();
  auto cur = st.Current();
  if (cur && cur->db_generation == generation) return Ok();
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  // The table of password changes is this cache's own: it is made here,
  // on any database, before it is first read or written.
  if (auto m = db.AutoMigrate<SysUserPasswordChange>(); !m.ok()) return m;
  auto next = std::make_shared<Snapshot>();
  next->db_generation = generation;
  if (auto r = Read(db, nullptr, next->users); !r.ok()) return r;
  st.Publish(std::move(next));
  return Ok();
}

void UserFacts::Refresh(uint64_t user_id) {
  Store& st = TheStore();
  std::lock_guard<std::mutex> lk(st.writer);
  auto cur = st.Current();
  if (!cur || cur->db_generation != global::KVZ_DBGeneration()) return;
  auto db = global::KVZ_DB();
  auto next = std::make_shared<Snapshot>(*cur);
  next->users.erase(user_id);
  // A failed read drops every fact: the next check reads them all again
  // (on the worker pool) instead of trusting what may be old.
  if (!db || !Read(db, &user_id, next->users).ok()) {
    st.Publish(nullptr);
    return;
  }
  st.Publish(std::move(next));
}

void UserFacts::Forget() {
  Store& st = TheStore();
  std::lock_guard<std::mutex> lk(st.writer);
  st.Publish(nullptr);
}

Status UserFacts::RecordPasswordChange(const orm::DB& tx, uint64_t user_id) {
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto del = tx.Model<SysUserPasswordChange>().Where("user_id = ?", user_id).Delete();
  if (!del.ok()) return del.error();
  SysUserPasswordChange row{user_id, now};
  return tx.Create(row);
}

int64_t UserFacts::PasswordChangedAt(uint64_t user_id) const {
  const Snapshot* s = Seen();
  if (!s) return 0;
  auto it = s->users.find(user_id);
  return it == s->users.end() ? 0 : it->second.password_changed;
}

UserFacts& UserFactsApp() {
  static UserFacts f;
  return f;
}

}  // namespace kvz::system
