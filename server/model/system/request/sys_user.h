/*
 * The structs carry no behaviour; their keys are fixed in the KVZ_RECORD lists at the end, and the
 * same member name can get a different key from one request to another, so clients must follow
 * each route's spelling.
 */
#pragma once
// Request bodies of the log-in and of the user administration routes.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::request {

// POST base/login.
struct Login {
  std::string Username;
  std::string Password;   // in clear; never logged
  std::string Captcha;    // the digits read from the picture
  std::string CaptchaId;  // the id the captcha route issued
};

// POST user/admin_register.
struct Register {
  std::string Username;
  std::string Password;  // in clear
  std::string NickName;
  std::string HeaderImg;
  uint64_t AuthorityId = 0;
  int64_t Enable = 0;
  std::vector<uint64_t> AuthorityIds;
  std::string Phone;
  std::string Email;
};

// POST user/changePassword; ID comes from the caller's token.
struct ChangePasswordReq {
  uint64_t ID = 0;
  std::string Password;
  std::string NewPassword;
};

// POST user/setUserAuthority: the caller's new current role.
struct SetUserAuth {
  uint64_t AuthorityId = 0;
};

// POST user/setUserAuthorities.
struct SetUserAuthorities {
  uint64_t ID = 0;
  std::vector<uint64_t> AuthorityIds;
};

// PUT user/setUserInfo and user/setSelfInfo.
struct ChangeUserInfo {
  uint64_t ID = 0;
  std::string NickName;
  std::string Phone;
  std::vector<uint64_t> AuthorityIds;
  std::string Email;
  std::string HeaderImg;
  std::string SideMode;
  int64_t Enable = 0;
};

}  // namespace kvz::request

#define KVZ_R kvz::request

// All keys here are lower case: username, password, captcha, captchaId.
KVZ_RECORD(KVZ_R::Login,
  KVZ_FIELD(KVZ_R::Login, Username).key("username"),
  KVZ_FIELD(KVZ_R::Login, Password).key("password"),
  KVZ_FIELD(KVZ_R::Login, Captcha).key("captcha"),
  KVZ_FIELD(KVZ_R::Login, CaptchaId).key("captchaId"));

// Register spells its keys userName and passWord, not username and password as Login does, so one
// client form cannot serve both routes unchanged.
KVZ_RECORD(KVZ_R::Register,
  KVZ_FIELD(KVZ_R::Register, Username).key("userName"),
  KVZ_FIELD(KVZ_R::Register, Password).key("passWord"),
  KVZ_FIELD(KVZ_R::Register, NickName).key("nickName"),
  KVZ_FIELD(KVZ_R::Register, HeaderImg).key("headerImg"),
  KVZ_FIELD(KVZ_R::Register, AuthorityId).key("authorityId"),
  KVZ_FIELD(KVZ_R::Register, Enable).key("enable"),
  KVZ_FIELD(KVZ_R::Register, AuthorityIds).key("authorityIds"),
  KVZ_FIELD(KVZ_R::Register, Phone).key("phone"),
  KVZ_FIELD(KVZ_R::Register, Email).key("email"));

// ID is nojson, so it has no key in the body and is filled outside the JSON codec.
KVZ_RECORD(KVZ_R::ChangePasswordReq,
  KVZ_FIELD(KVZ_R::ChangePasswordReq, ID).nojson(),
  KVZ_FIELD(KVZ_R::ChangePasswordReq, Password).key("password"),
  KVZ_FIELD(KVZ_R::ChangePasswordReq, NewPassword).key("newPassword"));

KVZ_RECORD(KVZ_R::SetUserAuth,
  KVZ_FIELD(KVZ_R::SetUserAuth, AuthorityId).key("authorityId"));

// ID keeps the upper-case key ID here and in ChangeUserInfo, while the other keys are camelCase.
KVZ_RECORD(KVZ_R::SetUserAuthorities,
  KVZ_FIELD(KVZ_R::SetUserAuthorities, ID).key("ID"),
  KVZ_FIELD(KVZ_R::SetUserAuthorities, AuthorityIds).key("authorityIds"));

KVZ_RECORD(KVZ_R::ChangeUserInfo,
  KVZ_FIELD(KVZ_R::ChangeUserInfo, ID).key("ID"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, NickName).key("nickName"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, Phone).key("phone"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, AuthorityIds).key("authorityIds"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, Email).key("email"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, HeaderImg).key("headerImg"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, SideMode).key("sideMode"),
  KVZ_FIELD(KVZ_R::ChangeUserInfo, Enable).key("enable"));

#undef KVZ_R
