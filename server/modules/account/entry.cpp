/*
 * Sets up the account module. Its constructor ties the module to the table-init poller's flag.
 * RegisterRouters adds the account routes under the "account" group, wrapping each HTTP handler
 * with modules::Handler. instance() hands out the one module object, a function-local static.
 */
#include "modules/account/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/account/controller/http/account.h"
#include "modules/account/model/init.h"

namespace kvz::account {

namespace {
void registerAccountRouters() {
  namespace h = controller;
  // Every account route uses the same middleware set list, {1, 2}.
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "account";
  // All routes are POST; each call gives the group, the path below it, the method, the wrapped
  // handler, a title, the middleware set and a description.
  router::RegisterRouter(g, "list", "POST", modules::Handler(h::AccountGetList), "账户-列表", mw, "账户列表");
  router::RegisterRouter(g, "create", "POST", modules::Handler(h::AccountCreate), "账户-创建账户", mw, "创建账户");
  router::RegisterRouter(g, "detail", "POST", modules::Handler(h::AccountGetDetail), "账户-账户详情", mw, "账户详情");
  router::RegisterRouter(g, "detail/pub", "POST", modules::Handler(h::AccountGetDetailPub), "账户-公钥详情", mw, "ssh公钥详情");
  router::RegisterRouter(g, "delete", "POST", modules::Handler(h::AccountDelete), "账户-删除账户", mw, "删除账户");
  router::RegisterRouter(g, "full_name/set", "POST", modules::Handler(h::AccountFullNameSet), "账户-设置用户全名", mw, "设置用户全名");
  router::RegisterRouter(g, "password/set", "POST", modules::Handler(h::AccountPasswordSet), "账户-密码-设置密码", mw, "设置密码");
  router::RegisterRouter(g, "password/expired", "POST", modules::Handler(h::AccountPasswordExpired), "账户-密码-设置过期时间", mw,
                         "设置密码过期时间");
  router::RegisterRouter(g, "lock/expired", "POST", modules::Handler(h::AccountLockExpired), "账户-某个时间锁定账户", mw,
                         "某个时间锁定账户");
  router::RegisterRouter(g, "lock", "POST", modules::Handler(h::AccountLock), "账户-锁定账户", mw, "锁定账户");
  router::RegisterRouter(g, "unlock", "POST", modules::Handler(h::AccountUnLock), "账户-解锁账户", mw, "解锁账户");
  router::RegisterRouter(g, "ssh_key/add", "POST", modules::Handler(h::AccountSSHKeyAdd), "账户-添加公钥", mw, "添加公钥");
  router::RegisterRouter(g, "ssh_key/del", "POST", modules::Handler(h::AccountSSHKeyDel), "账户-删除公钥", mw, "删除公钥");
  router::RegisterRouter(g, "group/set", "POST", modules::Handler(h::AccountGroupSet), "账户-设置用户用户组", mw, "设置用户用户组");
  router::RegisterRouter(g, "group/del", "POST", modules::Handler(h::AccountGroupDel), "账户-删除用户用户组", mw, "删除用户用户组");
}
}  // namespace

// Naming the flag makes the module depend on its definition, whose initializer starts the poller,
// so that definition is linked in with the module; the cast to void only marks the value as
// deliberately unused.
MdAccountSite::MdAccountSite() { (void)model::tryInitAccountTablesStarted; }

Status MdAccountSite::RegisterRouters() {
  registerAccountRouters();
  return Ok();
}

MdAccountSite* instance() {
  // Built on first call; every caller shares this one module object.
  static MdAccountSite m;
  return &m;
}

}  // namespace kvz::account
