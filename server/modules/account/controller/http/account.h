#pragma once
// Handlers of the account routes. Reads answer "success" with their reply
// or "获取失败:" with the translated error; the changes answer "操作成功",
// or "获取失败:" with the translated error (full name, password) or
// "执行失败:" with the error as it stands (all others).
namespace kvz::http {
class Context;
}

namespace kvz::account::controller {

void AccountGetList(http::Context& c);
void AccountCreate(http::Context& c);
void AccountGetDetail(http::Context& c);
void AccountGetDetailPub(http::Context& c);
void AccountDelete(http::Context& c);
void AccountFullNameSet(http::Context& c);
void AccountPasswordSet(http::Context& c);
void AccountPasswordExpired(http::Context& c);
void AccountLockExpired(http::Context& c);
void AccountLock(http::Context& c);
void AccountUnLock(http::Context& c);
void AccountSSHKeyAdd(http::Context& c);
void AccountSSHKeyDel(http::Context& c);
void AccountGroupSet(http::Context& c);
void AccountGroupDel(http::Context& c);

}  // namespace kvz::account::controller
