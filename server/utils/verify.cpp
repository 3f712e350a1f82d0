/*
 * Defines the fixed rule tables declared in verify.h; each names record fields that must not be
 * blank. The one exception is MenuVerify's Sort, which takes Ge("0"), so a Sort of 0 passes while
 * a negative one fails.
 */
#include "utils/verify.h"

namespace kvz::utils {

namespace {
// This is defined above the tables in the same file, so it is initialized before they use it
// during static initialization.
const std::vector<std::string> kNotEmpty = {"notEmpty"};
}

const Rules IdVerify = {{"ID", kNotEmpty}};
const Rules NameVerify = {{"Name", kNotEmpty}};
const Rules ApiVerify = {
    {"Path", kNotEmpty}, {"Description", kNotEmpty}, {"ApiGroup", kNotEmpty}, {"Method", kNotEmpty}};
const Rules MenuVerify = {
    {"Path", kNotEmpty}, {"ParentName", kNotEmpty}, {"Component", kNotEmpty}, {"Sort", {Ge("0")}}};
const Rules MenuMetaVerify = {{"Title", kNotEmpty}};
// Captcha itself has no rule here; only CaptchaId, Username and Password must not be blank.
const Rules LoginVerify = {{"CaptchaId", kNotEmpty}, {"Username", kNotEmpty}, {"Password", kNotEmpty}};
const Rules RegisterVerify = {
    {"Username", kNotEmpty}, {"NickName", kNotEmpty}, {"Password", kNotEmpty}, {"AuthorityId", kNotEmpty}};
// A Page or PageSize of 0 counts as blank, so both must be nonzero.
const Rules PageInfoVerify = {{"Page", kNotEmpty}, {"PageSize", kNotEmpty}};
const Rules CustomerVerify = {{"CustomerName", kNotEmpty}, {"CustomerPhoneData", kNotEmpty}};
const Rules AutoCodeVerify = {
    {"Abbreviation", kNotEmpty}, {"StructName", kNotEmpty}, {"PackageName", kNotEmpty}, {"Fields", kNotEmpty}};
const Rules AutoPackageVerify = {{"PackageName", kNotEmpty}};
const Rules AuthorityVerify = {{"AuthorityId", kNotEmpty}, {"AuthorityName", kNotEmpty}};
const Rules AuthorityIdVerify = {{"AuthorityId", kNotEmpty}};
const Rules OldAuthorityVerify = {{"OldAuthorityId", kNotEmpty}};
const Rules ChangePasswordVerify = {{"Password", kNotEmpty}, {"NewPassword", kNotEmpty}};
const Rules SetUserAuthorityVerify = {{"AuthorityId", kNotEmpty}};

}  // namespace kvz::utils
