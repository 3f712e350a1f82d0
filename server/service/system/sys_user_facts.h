#pragma once
// What the token check needs to know of each user, kept in memory: whether
// the user still exists, whether it is enabled, the roles it holds and the
// second of its last password change. A token acts for its user only as
// the user is now: a deleted or frozen user's token, a token claiming a
// role the user no longer holds, and a token issued before the user's last
// password change or reset are refused.
//
// The facts are read from the database once (on first use, again after the
// main database changes) and then kept current by the routes that change a
// user, each telling the cache after its write. Checks never touch the
// database: each thread keeps a snapshot and takes a newer one only when a
// change was published.
#include <cstdint>
#include <string>
#include <vector>

#include "model/system/request/jwt.h"
#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::system {

// The token check's refusal of a token that no longer acts for its user.
inline constexpr const char* kErrUserChanged = "用户信息已变更，请重新登录";

enum class TokenStanding {
  kActs,         // the user as it is now stands behind the token
  kNoUser,       // no live user with the token's id
  kFrozen,       // the user is not enabled
  kRoleLost,     // the user no longer holds the claimed role
  kStale,        // issued at or before the user's last password change
  kNotLoaded,    // the facts have not been read yet (or the database changed)
};

class UserFacts {
 public:
  // The standing of a token with these claims, from memory alone.
  TokenStanding Standing(const request::CustomClaims& claims) const;
  // Whether Standing answers from read facts (false: Load first).
  bool Ready() const;
  // Reads every user's facts unless they are current; fails without a
  // database.
  Status Load();
  // The user changed (created, edited, roles replaced, deleted): read its
  // facts again. Nothing happens while the facts are not loaded: the load
  // reads the change.
  void Refresh(uint64_t user_id);
  // Many users changed at once (the set-up seeded them): read all again on
  // the next check.
  void Forget();
  // The user's password is being changed or reset now: stores the second
  // in the caller's transaction, beside the new hash, so that the two
  // commit together and hold after a restart. Load first (it makes the
  // table); Refresh the user after the commit.
  static Status RecordPasswordChange(const orm::DB& tx, uint64_t user_id);
  // The Unix second of the user's last password change (0: never), from
  // memory; the log-in waits past it so that a token made in that same
  // second is not taken for an old one.
  int64_t PasswordChangedAt(uint64_t user_id) const;
};

UserFacts& UserFactsApp();

// kActs -> true; the standing's refusal otherwise.
inline bool Acts(TokenStanding s) { return s == TokenStanding::kActs; }

}  // namespace kvz::system
