#pragma once
// The account operations: the argument vectors of the account programs,
// the operations that run them, and the SSH-key operations.
//
// Every value from a request that stands where a program reads options
// comes after "--" (all of these programs end their options there), or
// directly behind its option letter, where it is the option's value
// whatever its first character.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/account/model/account.h"
#include "utils/error.h"

namespace kvz::account::service {

// ---- argument vectors ----
std::vector<std::string> ListArgs(const std::string& passwd_path);
std::vector<std::string> UseraddArgs(const std::string& full_name, const std::string& user);
std::vector<std::string> PasswdArgs(const std::string& user);
std::vector<std::string> PasswdLockArgs(const std::string& user);
std::vector<std::string> PasswdUnlockArgs(const std::string& user);
std::vector<std::string> UserdelArgs(const std::string& user, bool remove_home);
std::vector<std::string> GetentArgs(const std::string& user);
std::vector<std::string> LastlogArgs(const std::string& user);
std::vector<std::string> GroupsArgs(const std::string& user);
std::vector<std::string> ChageListArgs(const std::string& user);
std::vector<std::string> ChageMaxDaysArgs(const std::string& user, int64_t max_days);
std::vector<std::string> ChageExpireArgs(const std::string& user, const std::string& date);
std::vector<std::string> UsermodCommentArgs(const std::string& user, const std::string& full_name);
std::vector<std::string> UsermodGroupArgs(const std::string& user, const std::string& group);
std::vector<std::string> GpasswdDelArgs(const std::string& user, const std::string& group);
std::vector<std::string> FingerprintArgs();
// The standard input of passwd: the password twice, each with a line feed.
std::string PasswdInput(const std::string& password);

// ---- operations of the accounts ----
Result<std::optional<std::vector<std::string>>> getAccountList();
// Refuses "root"; a failure after useradd removes the new account again
// (its home directory only when this call created it).
Status createAccount(const std::string& user, const std::string& full_name, const std::string& password, bool lock);
Status accountDelUser(const std::string& user);

Result<std::pair<std::string, std::string>> getUNameFull(const std::string& user);
Result<std::string> getUserLastLogin(const std::string& user);
Result<std::vector<std::string>> getUnixGroup(const std::string& user);
Result<bool> getIsUserLocked(const std::string& user);
struct ExpireInfo {
  std::string account_expiration, password_expiration, password_expire_days;
};
Result<ExpireInfo> getExpire(const std::string& user);

class AccountService {
 public:
  Result<model::AccountDetailRes> AccountGetDetail(const model::AccountDetailReq& req) const;
};
const AccountService& AccountServiceApp();

// ---- changes ----
Status setFullName(const std::string& user, const std::string& full_name);
Status setPassword(const std::string& user, const std::string& password);
Status setPasswordExpired(const std::string& user, int64_t max_days);
Status setAccountExpired(const std::string& user, const std::string& date);
Status lockUser(const std::string& user);
Status unlockUser(const std::string& user);
Status setGroup(const std::string& user, const std::string& group);
Status delGroup(const std::string& user, const std::string& group);

// ---- SSH keys ----
Result<std::vector<model::AccountPubInfo>> getSSHKey(const std::string& user);
Result<std::pair<std::string, std::string>> getFingerprintOwner(const std::string& key_line);
Status addSSHKey(const std::string& user, const std::string& key);
Status delSSHKey(const std::string& user, const std::string& key);

}  // namespace kvz::account::service
