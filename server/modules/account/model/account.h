/*
 * Declares the records the account routes read and answer, and binds them to the record layer
 * through KVZ_RECORD so each request field has a JSON key. Requests mark their fields required,
 * apart from AccountCreateReq's full name, password and lock flag, which keep the defaults set
 * here when absent. Reply records list their fields with no key or required mark.
 */
#pragma once
// Request and reply records of the account routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::account::model {

struct AccountCreateReq {
  std::string Username;
  std::string FullName;
  std::string Password;
  // Left out of a create request, the account is made unlocked.
  bool Lock = false;
};
struct AccountDetailReq {
  std::string Username;
};
struct AccountDeleteReq {
  std::string Username;
};
struct AccountFullNameSetReq {
  std::string Username;
  std::string FullName;
};
struct AccountPasswordSetReq {
  std::string Username;
  std::string Password;
};
struct AccountPasswordExpiredReq {
  std::string Username;
  // Sent to chage -M as its decimal text; the record marks it required, so the default 0 is never
  // used for lack of a value.
  int64_t MaxDays = 0;
};
struct AccountLockExpiredReq {
  std::string Username;
  std::string Date;  // handed to chage as it stands
};
struct AccountLockReq {
  std::string Username;
};
struct AccountUnLockReq {
  std::string Username;
};
struct AccountGroupSetReq {
  std::string Username;
  std::string Group;
};
struct AccountGroupDelReq {
  std::string Username;
  std::string Group;
};
// `key` is one line of an authorized-keys file.
struct AccountSSHKeyAddReq {
  std::string Username;
  std::string Key;
};
struct AccountSSHKeyDelReq {
  std::string Username;
  std::string Key;
};

// Login names in the order of /etc/passwd; null when no account qualifies.
struct AccountListRes {
  std::optional<std::vector<std::string>> names;
};

struct AccountDetailRes {
  std::string username;
  std::string full_name;
  std::vector<std::string> roles;  // the account's groups
  std::string last_login;
  bool account_lock = false;
  std::string account_expiration;
  std::string password_expiration;
  std::string password_expire_days;  // as chage prints it, or "N/A"
};

struct AccountPubInfo {
  std::string fingerprint;  // SHA-256, as ssh-keygen prints it
  std::string owner;        // the key's comment, as ssh-keygen prints it
  std::string key;          // the key's line, trimmed
};
struct AccountDetailPubRes {
  std::vector<AccountPubInfo> list;
};

}  // namespace kvz::account::model

// Shortens the field macro for these records; it is undefined after the last one, so it does not
// reach any includer.
#define KVZ_ACF(T, M) KVZ_FIELD(kvz::account::model::T, M)
// Only username is required here, so a create with no password still reaches the service, with an
// empty password.
KVZ_RECORD(kvz::account::model::AccountCreateReq, KVZ_ACF(AccountCreateReq, Username).key("username").required(),
           KVZ_ACF(AccountCreateReq, FullName).key("full_name"), KVZ_ACF(AccountCreateReq, Password).key("password"),
           KVZ_ACF(AccountCreateReq, Lock).key("lock"));
KVZ_RECORD(kvz::account::model::AccountDetailReq, KVZ_ACF(AccountDetailReq, Username).key("username").required());
KVZ_RECORD(kvz::account::model::AccountDeleteReq, KVZ_ACF(AccountDeleteReq, Username).key("username").required());
KVZ_RECORD(kvz::account::model::AccountFullNameSetReq,
           KVZ_ACF(AccountFullNameSetReq, Username).key("username").required(),
           KVZ_ACF(AccountFullNameSetReq, FullName).key("full_name").required());
KVZ_RECORD(kvz::account::model::AccountPasswordSetReq,
           KVZ_ACF(AccountPasswordSetReq, Username).key("username").required(),
           KVZ_ACF(AccountPasswordSetReq, Password).key("password").required());
KVZ_RECORD(kvz::account::model::AccountPasswordExpiredReq,
           KVZ_ACF(AccountPasswordExpiredReq, Username).key("username").required(),
           KVZ_ACF(AccountPasswordExpiredReq, MaxDays).key("max_days").required());
KVZ_RECORD(kvz::account::model::AccountLockExpiredReq,
           KVZ_ACF(AccountLockExpiredReq, Username).key("username").required(),
           KVZ_ACF(AccountLockExpiredReq, Date).key("date").required());
KVZ_RECORD(kvz::account::model::AccountLockReq, KVZ_ACF(AccountLockReq, Username).key("username").required());
KVZ_RECORD(kvz::account::model::AccountUnLockReq, KVZ_ACF(AccountUnLockReq, Username).key("username").required());
KVZ_RECORD(kvz::account::model::AccountGroupSetReq, KVZ_ACF(AccountGroupSetReq, Username).key("username").required(),
           KVZ_ACF(AccountGroupSetReq, Group).key("group").required());
KVZ_RECORD(kvz::account::model::AccountGroupDelReq, KVZ_ACF(AccountGroupDelReq, Username).key("username").required(),
           KVZ_ACF(AccountGroupDelReq, Group).key("group").required());
// The key must be present, but the service's own check still refuses one that is empty after
// trimming or spans lines.
KVZ_RECORD(kvz::account::model::AccountSSHKeyAddReq,
           KVZ_ACF(AccountSSHKeyAddReq, Username).key("username").required(),
           KVZ_ACF(AccountSSHKeyAddReq, Key).key("key").required());
KVZ_RECORD(kvz::account::model::AccountSSHKeyDelReq,
           KVZ_ACF(AccountSSHKeyDelReq, Username).key("username").required(),
           KVZ_ACF(AccountSSHKeyDelReq, Key).key("key").required());
// Reply records carry no key or required marks.
KVZ_RECORD(kvz::account::model::AccountListRes, KVZ_ACF(AccountListRes, names));
KVZ_RECORD(kvz::account::model::AccountDetailRes, KVZ_ACF(AccountDetailRes, username),
           KVZ_ACF(AccountDetailRes, full_name), KVZ_ACF(AccountDetailRes, roles),
           KVZ_ACF(AccountDetailRes, last_login), KVZ_ACF(AccountDetailRes, account_lock),
           KVZ_ACF(AccountDetailRes, account_expiration), KVZ_ACF(AccountDetailRes, password_expiration),
           KVZ_ACF(AccountDetailRes, password_expire_days));
KVZ_RECORD(kvz::account::model::AccountPubInfo, KVZ_ACF(AccountPubInfo, fingerprint), KVZ_ACF(AccountPubInfo, owner),
           KVZ_ACF(AccountPubInfo, key));
KVZ_RECORD(kvz::account::model::AccountDetailPubRes, KVZ_ACF(AccountDetailPubRes, list));
#undef KVZ_ACF
