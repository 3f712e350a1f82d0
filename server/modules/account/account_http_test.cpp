/*
 * Exercises the account module's HTTP handlers through PostToHandler and compares the exact JSON
 * replies. HostRoot lets a test write host files such as /etc/passwd below a private root.
 * FakePrograms with UseOnlyOnPath leaves only the installed fakes runnable, each giving a canned
 * reply and recording its arguments. The tests cover the name list, the detail record built from
 * several tools, each handler's failure prefix, required-field binding errors and route
 * registration.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/http/context.h"
#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/account/controller/http/account.h"
#include "modules/account/entry.h"
#include "modules/account/host_root_testing.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

using kvz::account::testing::HostRoot;
using kvz::router::testing::PostToHandler;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
namespace hc = kvz::account::controller;

namespace {
// Builds the failure reply with code 7 and empty data. msg is spliced in unescaped, so expected
// texts must already be JSON-escaped, as the \\\" and \\n used below are.
std::string Fail(const std::string& msg) { return R"({"code":7,"data":{},"msg":")" + msg + R"("})"; }
// The success reply of handlers that return no data; the list and detail handlers answer with msg
// "success" instead.
const std::string kOk = R"({"code":0,"data":{},"msg":"操作成功"})";
}  // namespace

TEST(AccountHandlers, ListNamesOrNull) {
  HostRoot root;
  root.Write("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n"
                            "al:x:1000:1000::/home/al:/bin/sh\nzed:x:1001:1001::/home/zed:/usr/bin/bash\n");
  // Skipped rather than failed when awk is absent, since this part needs the real tool. Of the
  // four rows, only root and al come back, in file order.
  if (!kvz::utils::LookPath("awk")) GTEST_SKIP() << "awk is not installed";
  // The real awk over a passwd file below the root.
  EXPECT_EQ(PostToHandler(hc::AccountGetList, "ignored"), R"({"code":0,"data":{"names":["root","al"]},"msg":"success"})");
  // When no row qualifies, the list is null rather than an empty array.
  root.Write("/etc/passwd", "daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n");
  EXPECT_EQ(PostToHandler(hc::AccountGetList), R"({"code":0,"data":{"names":null},"msg":"success"})");
  // An empty fake set hides the real awk as well, so the handler's own not-found message appears
  // behind the 获取失败: prefix.
  FakePrograms none;
  none.UseOnlyOnPath();
  EXPECT_EQ(PostToHandler(hc::AccountGetList), Fail("获取失败:error: awk not found. Please install awk"));
}

TEST(AccountHandlers, DetailRecord) {
  HostRoot root;
  root.Write("/etc/shadow", kvz::tests::ReadFixture("account/shadow.txt"));
  FakePrograms fake;
  fake.Reply("getent", FakeReply::File(Fixture("account/getent-passwd.txt")));
  fake.Reply("lastlog", FakeReply::File(Fixture("account/lastlog-set.txt")));
  fake.Reply("groups", FakeReply::File(Fixture("account/groups-several.txt")));
  fake.Reply("chage", FakeReply::File(Fixture("account/chage-l-set.txt")));
  fake.UseOnlyOnPath();
  // This body uses "USERNAME" while later requests use "username". Both bind, so the key match
  // ignores case.
  EXPECT_EQ(PostToHandler(hc::AccountGetDetail, R"({"USERNAME":"kvzfix"})"),
            R"({"code":0,"data":{"username":"kvzfix","full_name":"Kvz Fixture,Room 101,,,","roles":["kvzfix","kvzgrp1","kvzgrp2"],"last_login":"Tue Dec 15 11:03:12 +0000 2026","account_lock":true,"account_expiration":"Jan 31, 2030","password_expiration":"Mar 15, 2027","password_expire_days":"90"},"msg":"success"})");
  // groups answering with a name and no groups gives roles [] rather than null. lastlog and chage
  // are installed without a configured reply.
  FakePrograms nogroups;
  nogroups.Reply("getent", FakeReply::File(Fixture("account/getent-passwd.txt")));
  nogroups.Reply("groups", FakeReply::Out("kvzfix :\n"));
  for (auto p : {"lastlog", "chage"}) nogroups.Install(p);
  nogroups.UseOnlyOnPath();
  EXPECT_NE(PostToHandler(hc::AccountGetDetail, R"({"username":"kvzfix"})").find(R"("roles":[])"), std::string::npos);
  // With only getent installed, the error names lastlog, so lastlog is looked up before groups and
  // chage.
  FakePrograms missing;
  missing.Reply("getent", FakeReply::File(Fixture("account/getent-passwd.txt")));
  missing.UseOnlyOnPath();
  EXPECT_EQ(PostToHandler(hc::AccountGetDetail, R"({"username":"kvzfix"})"),
            Fail("获取失败:error: lastlog not found. Please install lastlog"));
}

TEST(AccountHandlers, PrefixesAndTranslation) {
  HostRoot root;
  root.Write("/etc/passwd", "bob:x:1500:1500::/home/bob:/bin/sh\n");
  FakePrograms fake;
  fake.UseOnlyOnPath();  // nothing installed
  // nf builds the text for a tool that is started but not found, unlike the handlers' own "not
  // found. Please install" check. For example, nf("chage") holds escaped quotes around chage.
  auto nf = [](const char* p) { return std::string("exec: \\\"") + p + "\\\": executable file not found in $PATH"; };
  // Root is refused with "can't create", "can't delete" or "can't update" before any tool is
  // looked up, and each handler keeps its own prefix, 获取失败: or 执行失败:. SSHKeyDel on bob fails
  // opening authorized_keys, while GetDetailPub on the same missing file answers with an empty
  // list.
  struct Case {
    kvz::router::testing::ModuleHandler h;
    const char* body;
    std::string want;
  } cases[] = {
      {hc::AccountCreate, R"({"username":"bob"})", Fail("执行失败:")},  // useradd's standard error: none
      {hc::AccountCreate, R"({"username":"root","password":"x"})", Fail("执行失败:user:root can't create")},
      {hc::AccountDelete, R"({"username":"root"})", Fail("执行失败:user:root can't delete")},
      {hc::AccountDelete, R"({"username":"bob"})", Fail("执行失败:")},
      {hc::AccountFullNameSet, R"({"username":"root","full_name":"R"})", Fail("获取失败:user:root can't update")},
      {hc::AccountFullNameSet, R"({"username":"bob","full_name":"B"})",
       Fail("获取失败:error: usermod not found. Please install usermod")},
      {hc::AccountPasswordSet, R"({"username":"bob","password":"p"})",
       Fail("获取失败:error: passwd not found. Please install passwd")},
      {hc::AccountPasswordExpired, R"({"username":"bob","max_days":-1})", Fail("执行失败:" + nf("chage"))},
      {hc::AccountLockExpired, R"({"username":"bob","date":"2030-01-01"})", Fail("执行失败:" + nf("chage"))},
      {hc::AccountLock, R"({"username":"bob"})", Fail("执行失败:failed to lock user account: " + nf("passwd"))},
      {hc::AccountUnLock, R"({"username":"bob"})", Fail("执行失败:failed to unlock user account: " + nf("passwd"))},
      {hc::AccountGroupSet, R"({"username":"root","group":"adm"})", Fail("执行失败:user:root can't update")},
      {hc::AccountGroupDel, R"({"username":"bob","group":"adm"})", Fail("执行失败:" + nf("gpasswd"))},
      {hc::AccountSSHKeyAdd, R"({"username":"nobody","key":"k"})", Fail("执行失败:user: unknown user nobody")},
      {hc::AccountSSHKeyDel, R"({"username":"bob","key":"k"})",
       Fail("执行失败:open /home/bob/.ssh/authorized_keys: no such file or directory")},
      {hc::AccountGetDetailPub, R"({"username":"nobody"})", Fail("获取失败:user: unknown user nobody")},
      {hc::AccountGetDetailPub, R"({"username":"bob"})", R"({"code":0,"data":{"list":[]},"msg":"success"})"},
  };
  for (auto& c : cases) EXPECT_EQ(PostToHandler(c.h, c.body), c.want) << c.body;
}

TEST(AccountHandlers, BindingAndRequiredFields) {
  FakePrograms fake;
  fake.UseOnlyOnPath();
  // Renders the validator message for one missing required field of the named request record.
  auto line = [](const std::string& rec, const std::string& field) {
    return "Key: '" + rec + "." + field + "' Error:Field validation for '" + field + "' failed on the 'required' tag";
  };
  struct Case {
    kvz::router::testing::ModuleHandler h;
    const char* record;
    std::vector<const char*> fields;
  } cases[] = {
      {hc::AccountCreate, "AccountCreateReq", {"Username"}},
      {hc::AccountGetDetail, "AccountDetailReq", {"Username"}},
      {hc::AccountGetDetailPub, "AccountDetailReq", {"Username"}},
      {hc::AccountDelete, "AccountDeleteReq", {"Username"}},
      {hc::AccountFullNameSet, "AccountFullNameSetReq", {"Username", "FullName"}},
      {hc::AccountPasswordSet, "AccountPasswordSetReq", {"Username", "Password"}},
      {hc::AccountPasswordExpired, "AccountPasswordExpiredReq", {"Username", "MaxDays"}},
      {hc::AccountLockExpired, "AccountLockExpiredReq", {"Username", "Date"}},
      {hc::AccountLock, "AccountLockReq", {"Username"}},
      {hc::AccountUnLock, "AccountUnLockReq", {"Username"}},
      {hc::AccountSSHKeyAdd, "AccountSSHKeyAddReq", {"Username", "Key"}},
      {hc::AccountSSHKeyDel, "AccountSSHKeyDelReq", {"Username", "Key"}},
      {hc::AccountGroupSet, "AccountGroupSetReq", {"Username", "Group"}},
      {hc::AccountGroupDel, "AccountGroupDelReq", {"Username", "Group"}},
  };
  for (auto& c : cases) {
    std::string msg;
    // Messages for several missing fields are joined by an escaped \n in the listed order. For
    // example, FullNameSet gives the Username line, then \n, then the FullName line.
    for (auto f : c.fields) msg += (msg.empty() ? "" : "\\n") + line(c.record, f);
    // null and {} fail validation with the same text, while an empty body fails during decoding
    // with EOF.
    EXPECT_EQ(PostToHandler(c.h, "null"), Fail(msg)) << c.record;
    EXPECT_EQ(PostToHandler(c.h, "{}"), Fail(msg)) << c.record;
    EXPECT_EQ(PostToHandler(c.h, ""), Fail("EOF")) << c.record;
  }
  // max_days 0 counts as missing because the required check rejects the zero value, whereas the -1
  // used earlier passes.
  EXPECT_EQ(PostToHandler(hc::AccountPasswordExpired, R"({"username":"bob","max_days":0})"),
            Fail(line("AccountPasswordExpiredReq", "MaxDays")));
  // A quoted number where an integer is expected also fails with code 7. Only the code is checked,
  // not the message.
  EXPECT_NE(PostToHandler(hc::AccountPasswordExpired, R"({"username":"bob","max_days":"9"})").find(R"("code":7)"),
            std::string::npos);
}

TEST(AccountModule, RegistersItsRoutesInOrderWithTheirTexts) {
  using namespace kvz::router::testing;
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  // Registration records each route's API texts into the store set here, and the previous store is
  // put back at the end.
  auto prev = kvz::router::SetApiRecordStore(store);
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::account::instance()).ok());
  EXPECT_EQ(kvz::account::instance()->ModuleName(), "Account-SITE");
  // Routes must be recorded in exactly this order, each with its two texts.
  ExpectRecorded(*store, {
      {"/account/list", "账户-列表", "账户列表"},
      {"/account/create", "账户-创建账户", "创建账户"},
      {"/account/detail", "账户-账户详情", "账户详情"},
      {"/account/detail/pub", "账户-公钥详情", "ssh公钥详情"},
      {"/account/delete", "账户-删除账户", "删除账户"},
      {"/account/full_name/set", "账户-设置用户全名", "设置用户全名"},
      {"/account/password/set", "账户-密码-设置密码", "设置密码"},
      {"/account/password/expired", "账户-密码-设置过期时间", "设置密码过期时间"},
      {"/account/lock/expired", "账户-某个时间锁定账户", "某个时间锁定账户"},
      {"/account/lock", "账户-锁定账户", "锁定账户"},
      {"/account/unlock", "账户-解锁账户", "解锁账户"},
      {"/account/ssh_key/add", "账户-添加公钥", "添加公钥"},
      {"/account/ssh_key/del", "账户-删除公钥", "删除公钥"},
      {"/account/group/set", "账户-设置用户用户组", "设置用户用户组"},
      {"/account/group/del", "账户-删除用户用户组", "删除用户用户组"},
  });
  FakePrograms fake;
  fake.Install("passwd");
  fake.UseOnlyOnPath();
  // A name starting with "-" reaches passwd after "--", so it is taken as an account name rather
  // than an option. The fake passwd succeeds, giving the plain success reply with HTTP 200.
  EXPECT_EQ(routes.Serve("POST", "/account/lock", R"({"username":"-x"})"), "200 " + kOk);
  ASSERT_EQ(fake.Calls("passwd").size(), 1u);
  EXPECT_EQ(fake.Calls("passwd")[0].args, (std::vector<std::string>{"-l", "--", "-x"}));
  kvz::router::SetApiRecordStore(prev);
}
