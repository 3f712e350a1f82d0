#pragma once
// The fixed rule tables the admin handlers check their request records with.
#include "utils/validator.h"

namespace kvz::utils {

extern const Rules IdVerify;
extern const Rules NameVerify;
extern const Rules ApiVerify;
extern const Rules MenuVerify;
extern const Rules MenuMetaVerify;
extern const Rules LoginVerify;
extern const Rules RegisterVerify;
extern const Rules PageInfoVerify;
extern const Rules CustomerVerify;
extern const Rules AutoCodeVerify;
extern const Rules AutoPackageVerify;
extern const Rules AuthorityVerify;
extern const Rules AuthorityIdVerify;
extern const Rules OldAuthorityVerify;
extern const Rules ChangePasswordVerify;
extern const Rules SetUserAuthorityVerify;

}  // namespace kvz::utils
