// The account, journal and services adapters through an in-process server,
// over fake host programs: what each RPC hands its module operation, what it
// answers from the result, and that an operation's error arrives as code 2
// with the module's own text and no reply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modules/account/controller/rpc/account_rpc.h"
#include "modules/account/entry.h"
#include "modules/account/host_root_testing.h"
#include "modules/account/service/account_service.h"
#include "modules/journal/controller/rpc/journal_rpc.h"
#include "modules/journal/entry.h"
#include "modules/journal/service/journal.h"
#include "modules/services/controller/rpc/services_rpc.h"
#include "modules/services/entry.h"
#include "modules/services/service/services.h"
#include "tests/fakeprog/fake_programs.h"
#include "tests/rpc/rpc_testing.h"

using kvz::account::testing::HostRoot;
using kvz::rpctest::InProcess;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
using Args = std::vector<std::string>;
using Empty = google::protobuf::Empty;

namespace asv = kvz::account::service;
namespace jsv = kvz::journal::service;
namespace ssv = kvz::services::service;

namespace {

// Collects the argument vector of each recorded call to prog, in the order Calls gives them, so a
// test can check a program's whole call sequence in one comparison; a program never run yields an
// empty vector.
std::vector<Args> ArgsOf(const FakePrograms& fake, const std::string& prog) {
  std::vector<Args> out;
  for (auto& c : fake.Calls(prog)) out.push_back(c.args);
  return out;
}

// The text a run reports when the fake set does not provide the program; NotFound("awk") gives
// exec: "awk": executable file not found in $PATH.
std::string NotFound(const std::string& p) { return "exec: \"" + p + "\": executable file not found in $PATH"; }

// Fails the test unless the call failed as an operation fails: code 2 with
// the text.
void ExpectOperationError(const grpc::Status& st, const std::string& text) {
  // grpc::StatusCode::UNKNOWN is code 2; streaming the message means a wrong code still shows what
  // the server said.
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN) << st.error_message();
  EXPECT_EQ(st.error_message(), text);
}

}  // namespace

// ---- account ----

class AccountRpc : public ::testing::Test {
 protected:
  // Writes a passwd file under the host root with root as uid 0 and bob as uid 1500, gid 1501; the
  // key test later hands /home/bob to exactly 1500:1501, and any name not listed here, such as
  // nobody, is an unknown user.
  void SetUp() override {
    root_.Write("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\nbob:x:1500:1501:Bob:/home/bob:/bin/sh\n");
  }
  // Deduces the request and reply types from the stub's member pointer, so each test passes only
  // the method, the request and the reply, and forwards to the shared rpctest helper.
  template <class Req, class Rep>
  grpc::Status Call(grpc::Status (rpc::AccountService::Stub::*m)(grpc::ClientContext*, const Req&, Rep*),
                    const Req& req, Rep* rep) {
    return kvz::rpctest::Call(*stub_, m, req, rep);
  }
  // Members are built in declaration order, so root_ exists before the server starts and is
  // destroyed after it.
  HostRoot root_;
  // stub_ is initialised from srv_.channel(), so it must stay declared after srv_; swapping them
  // would read an unbuilt server.
  InProcess srv_{kvz::account::instance()};
  std::unique_ptr<rpc::AccountService::Stub> stub_ = rpc::AccountService::NewStub(srv_.channel());
};

TEST_F(AccountRpc, Greeting) {
  // An empty name, an ASCII one and a multibyte UTF-8 one; the reply is "hello " followed by the
  // name unchanged, so an empty name gives "hello " with its trailing space.
  for (std::string name : {"", "x", "世界"}) {
    rpc::AccountHelloRequest req;
    req.set_name(name);
    rpc::AccountHelloReply rep;
    ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountSayHello, req, &rep).ok());
    EXPECT_EQ(rep.message(), "hello " + name);
  }
}

TEST_F(AccountRpc, ListAndDetail) {
  FakePrograms fake;
  // Each program the list and detail read is answered by a fake; after UseOnlyOnPath a program
  // with no reply or install is not found, which the later steps rely on.
  fake.Reply("awk", FakeReply::Out("root\nbob\n"));
  fake.Reply("getent", FakeReply::File(Fixture("account/getent-passwd.txt")));
  fake.Reply("lastlog", FakeReply::File(Fixture("account/lastlog-set.txt")));
  fake.Reply("groups", FakeReply::File(Fixture("account/groups-several.txt")));
  fake.Reply("chage", FakeReply::File(Fixture("account/chage-l-set.txt")));
  fake.UseOnlyOnPath();
  // The shadow fixture is written after the fakes are set up but before any call, so both RPCs see
  // it.
  root_.Write("/etc/shadow", kvz::tests::ReadFixture("account/shadow.txt"));

  rpc::AccountListRes list;
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountList, Empty(), &list).ok());
  // The names come back in the order of awk's output lines: root, then bob.
  EXPECT_EQ(Args(list.names().begin(), list.names().end()), (Args{"root", "bob"}));

  rpc::AccountDetailReq req;
  // kvzfix is the account the fixtures describe, not one from SetUp's passwd; the GECOS text keeps
  // its trailing commas, as the full-name check shows.
  req.set_username("kvzfix");
  rpc::AccountDetailRes d;
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountGetDetail, req, &d).ok());
  EXPECT_EQ(d.username(), "kvzfix");
  EXPECT_EQ(d.full_name(), "Kvz Fixture,Room 101,,,");
  EXPECT_EQ(Args(d.roles().begin(), d.roles().end()), (Args{"kvzfix", "kvzgrp1", "kvzgrp2"}));
  EXPECT_EQ(d.last_login(), "Tue Dec 15 11:03:12 +0000 2026");
  EXPECT_TRUE(d.account_lock());
  EXPECT_EQ(d.account_expiration(), "Jan 31, 2030");
  EXPECT_EQ(d.password_expiration(), "Mar 15, 2027");
  EXPECT_EQ(d.password_expire_days(), "90");
  // Compared against the module's own argument builder, so the check follows any change in how
  // GetentArgs lays out its arguments.
  EXPECT_EQ(fake.Calls("getent").at(0).args, asv::GetentArgs("kvzfix"));

  // A step that fails: its error alone, nothing of what was read before it.
  FakePrograms part;
  // part offers only getent, so the detail gets past getent and then fails at lastlog; the reply
  // must stay empty, with ByteSizeLong 0 meaning not one field was set.
  part.Reply("getent", FakeReply::File(Fixture("account/getent-passwd.txt")));
  part.UseOnlyOnPath();
  rpc::AccountDetailRes none;
  ExpectOperationError(Call(&rpc::AccountService::Stub::AccountGetDetail, req, &none),
                       NotFound("lastlog"));
  EXPECT_EQ(none.ByteSizeLong(), 0u);

  // The listing program missing: the run's own error, neither prefixed nor
  // reworded as the HTTP side does ("获取失败:error: awk not found...").
  ExpectOperationError(Call(&rpc::AccountService::Stub::AccountList, Empty(), &list), NotFound("awk"));
}

TEST_F(AccountRpc, KeysOfAnAccount) {
  // Nothing is installed and bob's home does not exist under the host root, so the first call
  // finds no key file; nobody is absent from passwd, giving the unknown-user text.
  FakePrograms fake;
  fake.UseOnlyOnPath();
  rpc::AccountDetailReq req;
  req.set_username("bob");
  rpc::AccountDetailPubRes rep;
  // No key file: an empty list and no error.
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountGetDetailPub, req, &rep).ok());
  EXPECT_EQ(rep.list_size(), 0);
  req.set_username("nobody");
  ExpectOperationError(Call(&rpc::AccountService::Stub::AccountGetDetailPub, req, &rep), "user: unknown user nobody");

  // Handing /home/bob to uid 1500 and gid 1501 with chown needs root, so the writing half is
  // skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the key file to another account";
  root_.Mkdir("/home/bob", 0750);
  ASSERT_EQ(::chown(root_.Path("/home/bob").c_str(), 1500, 1501), 0);
  const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPBwIw0TNUsh8nsJVmpIF+RiRsMUQBZhrzKFyZGA9y87 bob@example.com";
  rpc::AccountSSHKeyAddReq add;
  add.set_username("bob");
  // The key is sent with two leading spaces and a trailing space and newline; the file check shows
  // it stored without them, and each added key ends with its own newline after the one before.
  add.set_key("  " + key + " \n");
  Empty e;
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountSSHKeyAdd, add, &e).ok());
  add.set_key("ssh-rsa AAAAB3other other@example.com");
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountSSHKeyAdd, add, &e).ok());
  EXPECT_EQ(root_.Read("/home/bob/.ssh/authorized_keys"), key + "\nssh-rsa AAAAB3other other@example.com\n");

  // The listing fingerprints each line with ssh-keygen.
  fake.Reply("ssh-keygen", FakeReply::Out("256 SHA256:fp bob@example.com (ED25519)\n"));
  req.set_username("bob");
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountGetDetailPub, req, &rep).ok());
  ASSERT_EQ(rep.list_size(), 2);
  EXPECT_EQ(rep.list(0).fingerprint(), "SHA256:fp");
  EXPECT_EQ(rep.list(0).owner(), "bob@example.com");
  EXPECT_EQ(rep.list(0).key(), key);
  EXPECT_EQ(rep.list(1).key(), "ssh-rsa AAAAB3other other@example.com");

  rpc::AccountSSHKeyDelReq del;
  del.set_username("bob");
  del.set_key(key);
  // Deleting by the exact key text removes only that line; the other key stays, still ending in a
  // newline.
  ASSERT_TRUE(Call(&rpc::AccountService::Stub::AccountSSHKeyDel, del, &e).ok());
  EXPECT_EQ(root_.Read("/home/bob/.ssh/authorized_keys"), "ssh-rsa AAAAB3other other@example.com\n");
}

TEST_F(AccountRpc, ActionsHandTheirFieldsToTheOperations) {
  FakePrograms fake;
  // Installed without a reply, each program is found and runs, so every call succeeds and only the
  // recorded arguments are compared.
  for (auto p : {"useradd", "passwd", "userdel", "usermod", "gpasswd", "chage"}) fake.Install(p);
  fake.UseOnlyOnPath();
  Empty e;
  using S = rpc::AccountService::Stub;

  rpc::AccountCreateReq create;
  create.set_username("carol");
  create.set_full_name("Carol C");
  create.set_password("pw");
  ASSERT_TRUE(Call(&S::AccountCreate, create, &e).ok());
  EXPECT_EQ(ArgsOf(fake, "useradd"), (std::vector<Args>{asv::UseraddArgs("Carol C", "carol")}));
  EXPECT_EQ(ArgsOf(fake, "passwd"), (std::vector<Args>{asv::PasswdArgs("carol")}));  // no lock step
  // The password travels on passwd's standard input in the module's PasswdInput form, not among
  // its arguments.
  EXPECT_EQ(fake.Calls("passwd").at(0).stdin_text, asv::PasswdInput("pw"));
  fake.ClearCalls("passwd");
  create.set_lock(true);
  ASSERT_TRUE(Call(&S::AccountCreate, create, &e).ok());
  // With lock set, create runs passwd twice: first to set the password, then the lock step;
  // useradd's calls are not cleared, but only passwd is checked here.
  EXPECT_EQ(ArgsOf(fake, "passwd"), (std::vector<Args>{asv::PasswdArgs("carol"), asv::PasswdLockArgs("carol")}));

  // Each case pairs an RPC call with the one program and argument vector it must produce; the
  // lambdas capture e and the fixture by reference and run only inside the loop below.
  struct Case {
    std::function<grpc::Status()> call;
    const char* program;
    Args args;
  };
  const Case cases[] = {
      {[&] {
         rpc::AccountDeleteReq r;
         r.set_username("bob");
         return Call(&S::AccountDelete, r, &e);
       },
       "userdel", asv::UserdelArgs("bob", true)},
      {[&] {
         rpc::AccountGroupSetReq r;
         r.set_username("bob");
         r.set_group("adm");
         return Call(&S::AccountGroupSet, r, &e);
       },
       "usermod", asv::UsermodGroupArgs("bob", "adm")},
      {[&] {
         rpc::AccountGroupDelReq r;
         r.set_username("bob");
         r.set_group("adm");
         return Call(&S::AccountGroupDel, r, &e);
       },
       "gpasswd", asv::GpasswdDelArgs("bob", "adm")},
      {[&] {
         rpc::AccountFullNameSetReq r;
         r.set_username("bob");
         r.set_full_name("Bob B");
         return Call(&S::AccountFullNameSet, r, &e);
       },
       "usermod", asv::UsermodCommentArgs("bob", "Bob B")},
      {[&] {
         rpc::AccountPasswordSetReq r;
         r.set_username("bob");
         r.set_password("secret");
         return Call(&S::AccountPasswordSet, r, &e);
       },
       "passwd", asv::PasswdArgs("bob")},
      // -1 arrives as -1: widened with its sign.
      {[&] {
         rpc::AccountPasswordExpiredReq r;
         r.set_username("bob");
         r.set_max_days(-1);
         return Call(&S::AccountPasswordExpired, r, &e);
       },
       "chage", asv::ChageMaxDaysArgs("bob", -1)},
      {[&] {
         rpc::AccountLockExpiredReq r;
         r.set_username("bob");
         r.set_date("2030-01-31");
         return Call(&S::AccountLockExpired, r, &e);
       },
       "chage", asv::ChageExpireArgs("bob", "2030-01-31")},
      {[&] {
         rpc::AccountLockReq r;
         r.set_username("bob");
         return Call(&S::AccountLock, r, &e);
       },
       "passwd", asv::PasswdLockArgs("bob")},
      // A name with a leading "-" stays an operand.
      {[&] {
         rpc::AccountUnLockReq r;
         r.set_username("-bob");
         return Call(&S::AccountUnLock, r, &e);
       },
       "passwd", asv::PasswdUnlockArgs("-bob")},
      // An absent user name reaches the operation empty.
      {[&] { return Call(&S::AccountLock, rpc::AccountLockReq(), &e); }, "passwd", asv::PasswdLockArgs("")},
  };
  // Clearing that program's calls first lets each case expect exactly one call, even though
  // usermod, passwd and chage each serve two or more cases.
  for (const auto& c : cases) {
    fake.ClearCalls(c.program);
    grpc::Status st = c.call();
    EXPECT_TRUE(st.ok()) << c.program << ": " << st.error_message();
    EXPECT_EQ(ArgsOf(fake, c.program), (std::vector<Args>{c.args})) << c.program;
  }
}

// The refusals and failure texts of the operations reach the client as they
// are: code 2, the module's text, no HTTP prefix and no rewording.
TEST_F(AccountRpc, OperationErrorsAndRefusals) {
  // The refusals for root and the line-break check fail before any program runs, so their texts
  // carry no not-found suffix.
  FakePrograms fake;
  fake.UseOnlyOnPath();  // nothing installed: a refusal that ran a program would fail differently
  Empty e;
  using S = rpc::AccountService::Stub;
  // Takes the request by value, sets its user name and returns the copy, so one lambda serves
  // every request type that has set_username.
  auto user = [](auto msg, const std::string& name) {
    msg.set_username(name);
    return msg;
  };
  // Only the user name matters for the root refusals; the extra fields just make each request
  // otherwise complete.
  rpc::AccountFullNameSetReq full = user(rpc::AccountFullNameSetReq(), "root");
  full.set_full_name("R");
  rpc::AccountGroupSetReq gset = user(rpc::AccountGroupSetReq(), "root");
  gset.set_group("adm");
  rpc::AccountGroupDelReq gdel = user(rpc::AccountGroupDelReq(), "root");
  gdel.set_group("adm");
  rpc::AccountCreateReq create = user(rpc::AccountCreateReq(), "root");
  create.set_password("x");
  rpc::AccountSSHKeyDelReq keydel = user(rpc::AccountSSHKeyDelReq(), "bob");
  keydel.set_key("k");
  rpc::AccountCreateReq linebreak = user(rpc::AccountCreateReq(), "dave");
  // The line-break refusal comes from the password itself, since dave is not a protected name.
  linebreak.set_password("a\nb");
  // Every call runs while the array is initialised, in the listed order, before any result is
  // checked. The "k" key fails on opening the missing file, but the empty key fails with "key is
  // empty" though the file is equally missing, so emptiness is checked first.
  struct Case {
    grpc::Status st;
    std::string want;
  } cases[] = {
      {Call(&S::AccountDelete, user(rpc::AccountDeleteReq(), "root"), &e), "user:root can't delete"},
      {Call(&S::AccountFullNameSet, full, &e), "user:root can't update"},
      {Call(&S::AccountGroupSet, gset, &e), "user:root can't update"},
      {Call(&S::AccountGroupDel, gdel, &e), "user:root can't update"},
      {Call(&S::AccountCreate, create, &e), "user:root can't create"},
      {Call(&S::AccountCreate, linebreak, &e), "password must not contain a line break"},
      {Call(&S::AccountLock, user(rpc::AccountLockReq(), "bob"), &e), "failed to lock user account: " + NotFound("passwd")},
      {Call(&S::AccountUnLock, user(rpc::AccountUnLockReq(), "bob"), &e),
       "failed to unlock user account: " + NotFound("passwd")},
      {Call(&S::AccountDelete, user(rpc::AccountDeleteReq(), "bob"), &e), ""},  // userdel's standard error: none
      {Call(&S::AccountSSHKeyDel, keydel, &e), "open /home/bob/.ssh/authorized_keys: no such file or directory"},
      {Call(&S::AccountSSHKeyDel, user(rpc::AccountSSHKeyDelReq(), "bob"), &e), "key is empty"},
  };
  for (const auto& c : cases) ExpectOperationError(c.st, c.want);
}

// ---- journal ----

class JournalRpc : public ::testing::Test {
 protected:
  // Same order rule as the account fixture: the stub is built from the server's channel, so it is
  // declared after it.
  InProcess srv_{kvz::journal::instance()};
  std::unique_ptr<rpc::JournalGetListService::Stub> stub_ = rpc::JournalGetListService::NewStub(srv_.channel());
};

TEST_F(JournalRpc, ListRequestConversions) {
  FakePrograms fake;
  fake.Reply("journalctl", FakeReply::File(Fixture("journalctl/list-empty.json")));
  fake.UseOnlyOnPath();
  // Builds the module request the conversion must yield; TimeType and PriorityLevel are int8_t, so
  // 257 and 263 keep their low byte (1 and 7) and 128 and 255 wrap to -128 and -1.
  auto module_req = [](int8_t time, int8_t prio, std::string id, std::string cursor, int64_t size) {
    kvz::journal::model::JournalListReq r;
    r.TimeType = time;
    r.PriorityLevel = prio;
    r.ServiceName = std::move(id);
    r.Cursor = std::move(cursor);
    r.PageSize = size;
    return r;
  };
  // Each case gives the raw numbers put on the wire and the module request they must turn into.
  struct Case {
    int time, prio;
    const char* id;
    const char* cursor;
    int32_t size;
    kvz::journal::model::JournalListReq want;
  } cases[] = {
      // An empty request: no window, emergencies only, no identifier, no cursor, no line limit.
      {0, 0, "", "", 0, module_req(0, 0, "", "", 0)},
      // Only the low byte of an enum number counts.
      {257, 263, "", "", 0, module_req(1, 7, "", "", 0)},
      {2, 3, "sshd", "s=abc", 20, module_req(2, 3, "sshd", "s=abc", 20)},
      {0, 6, "-t", "-c", 5, module_req(0, 6, "-t", "-c", 5)},
      // A negative size stays negative and sets no limit.
      {0, 4, "", "", -5, module_req(0, 4, "", "", -5)},
      {128, 255, "", "", 0, module_req(-128, -1, "", "", 0)},
  };
  for (const auto& c : cases) {
    rpc::JournalListReq req;
    // The casts let numbers with no named enum value be sent, which the truncation cases need.
    req.set_time_type(static_cast<rpc::JournalListTimeType>(c.time));
    req.set_priority_level(static_cast<rpc::PriorityLevel>(c.prio));
    req.set_service_name(c.id);
    req.set_cursor(c.cursor);
    req.set_page_size(c.size);
    // The empty-list fixture answers every case, so each case sees one journalctl call and an
    // empty reply.
    fake.ClearCalls("journalctl");
    grpc::ClientContext ctx;
    rpc::JournalListRes rep;
    ASSERT_TRUE(stub_->JournalGetList(&ctx, req, &rep).ok());
    EXPECT_EQ(rep.list_size(), 0);
    // The expected arguments come from the module's BuildListArgs on the expected request, so this
    // checks the conversion, not the argument layout.
    EXPECT_EQ(ArgsOf(fake, "journalctl"), (std::vector<Args>{jsv::BuildListArgs(c.want)})) << c.time << "/" << c.prio;
  }
}

TEST_F(JournalRpc, EntriesKeepEveryFieldInItsPlace) {
  // Each journal field holds its own name, so a field copied to the wrong
  // place shows.
  const char* journal_fields[] = {"__CURSOR", "__REALTIME_TIMESTAMP", "__MONOTONIC_TIMESTAMP", "_BOOT_ID", "PRIORITY",
                                  "SYSLOG_FACILITY", "SYSLOG_IDENTIFIER", "MESSAGE", "_SYSTEMD_INVOCATION_ID",
                                  "MESSAGE_ID", "_TRANSPORT", "_PID", "_UID", "_GID", "_COMM", "_EXE", "_CMDLINE",
                                  "_CAP_EFFECTIVE", "_SYSTEMD_CGROUP", "_SYSTEMD_UNIT", "_SYSTEMD_SLICE",
                                  "_SOURCE_REALTIME_TIMESTAMP", "_MACHINE_ID", "_HOSTNAME"};
  std::string line = "{";
  // The comma is added only once the line holds more than the opening brace, whose size is 1, so
  // the first pair gets none.
  for (const char* f : journal_fields) line += std::string(line.size() > 1 ? "," : "") + "\"" + f + "\":\"v" + f + "\"";
  line += "}\n";
  FakePrograms fake;
  // Valid line, invalid line, valid line: two entries are expected.
  fake.Reply("journalctl", FakeReply::Out(line + "not json\n" + line));
  fake.UseOnlyOnPath();
  grpc::ClientContext ctx;
  rpc::JournalListRes rep;
  ASSERT_TRUE(stub_->JournalGetList(&ctx, rpc::JournalListReq(), &rep).ok());
  ASSERT_EQ(rep.list_size(), 2);  // the line that does not decode is left out
  const auto* d = rpc::LogEntry::descriptor();
  const auto* refl = rep.list(0).GetReflection();
  // descriptor field(i) follows the message's declaration order, and GetString needs every one of
  // the 24 fields to be a string field.
  ASSERT_EQ(d->field_count(), 24);
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(refl->GetString(rep.list(0), d->field(i)), std::string("v") + journal_fields[i]) << d->field(i)->name();

  grpc::ClientContext c2;
  rpc::JournalListByServiceRes by;
  rpc::JournalListByServiceReq req;
  // An empty by-service request uses the same fake output and so yields the same two entries; four
  // fields of the second are checked.
  ASSERT_TRUE(stub_->JournalGetListByService(&c2, req, &by).ok());
  ASSERT_EQ(by.list_size(), 2);
  EXPECT_EQ(by.list(1).realtime_timestamp(), "v__REALTIME_TIMESTAMP");
  EXPECT_EQ(by.list(1).syslog_identifier(), "vSYSLOG_IDENTIFIER");
  EXPECT_EQ(by.list(1).message(), "vMESSAGE");
  EXPECT_EQ(by.list(1).priority(), "vPRIORITY");
}

TEST_F(JournalRpc, IdentifiersUnitsAndFailures) {
  FakePrograms fake;
  fake.Reply("journalctl", FakeReply::File(Fixture("journalctl/field-syslog-identifier.txt")));
  fake.UseOnlyOnPath();
  grpc::ClientContext ctx;
  rpc::JournalServiceRes ids;
  ASSERT_TRUE(stub_->JournalGetService(&ctx, Empty(), &ids).ok());
  Args got(ids.list().begin(), ids.list().end());
  // The module is called directly against the same fake, so the RPC must hand back exactly its
  // list, sorted and not empty.
  Args want = *jsv::JournalServiceApp().JournalGetService()->List;
  EXPECT_EQ(got, want);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_FALSE(got.empty());

  // No unit names: the module's whole-journal form; with names, in their order.
  for (const Args& units : {Args{}, Args{"ssh.service", "-cron.service"}}) {
    rpc::JournalListByServiceReq req;
    for (const auto& u : units) req.add_service_names(u);
    fake.ClearCalls("journalctl");
    grpc::ClientContext c;
    rpc::JournalListByServiceRes rep;
    ASSERT_TRUE(stub_->JournalGetListByService(&c, req, &rep).ok());
    EXPECT_EQ(ArgsOf(fake, "journalctl"), (std::vector<Args>{jsv::BuildListByServiceArgs(units)}));
  }

  FakePrograms failing;
  // journalctl exits 1 with text on standard error, yet the RPC reports only "exit status 1", not
  // that text.
  failing.Reply("journalctl", FakeReply::Err("Failed to open journal\n", 1));
  failing.UseOnlyOnPath();
  grpc::ClientContext c3;
  rpc::JournalListRes rep;
  ExpectOperationError(stub_->JournalGetList(&c3, rpc::JournalListReq(), &rep), "exit status 1");
  grpc::ClientContext c4;
  rpc::JournalHelloRequest hello;
  hello.set_name("x");
  rpc::JournalHelloReply hi;
  // Hello runs no program, so it still answers while journalctl fails.
  ASSERT_TRUE(stub_->JournalSayHello(&c4, hello, &hi).ok());
  EXPECT_EQ(hi.message(), "hello x");
}

// ---- services ----

class ServicesRpc : public ::testing::Test {
 protected:
  InProcess srv_{kvz::services::instance()};
  std::unique_ptr<rpc::Services::Stub> stub_ = rpc::Services::NewStub(srv_.channel());
};

TEST_F(ServicesRpc, ListsCopyEveryRecordInOrder) {
  FakePrograms fake;
  // ReplyWhen answers by subcommand: list-unit-files gives each unit's startup setting, and show
  // gives records separated by a blank line, each carrying its ActiveState.
  fake.ReplyWhen("systemctl", {"list-unit-files"}, FakeReply::Out("ssh.service enabled enabled\ncron.service disabled enabled\n"));
  fake.ReplyWhen("systemctl", {"show"},
                 FakeReply::Out("Id=ssh.service\nNames=ssh.service\nDescription=OpenBSD Secure Shell server\n"
                                "ActiveState=active\n\nId=cron.service\nNames=cron.service\nDescription=Cron\n"
                                "ActiveState=inactive\n"));
  fake.UseOnlyOnPath();
  grpc::ClientContext ctx;
  rpc::ServicesListServiceRes rep;
  ASSERT_TRUE(stub_->ServicesGetServiceList(&ctx, Empty(), &rep).ok());
  // The module's list is computed from the same fakes, so the reply must copy it record for record
  // and in order.
  auto recs = *ssv::getServiceList();
  ASSERT_EQ(recs.size(), 2u);
  ASSERT_EQ(rep.list_size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rep.list(i).name(), recs[i].name);
    EXPECT_EQ(rep.list(i).description(), recs[i].description);
    EXPECT_EQ(rep.list(i).state(), recs[i].state);
    EXPECT_EQ(rep.list(i).automatic_startup(), recs[i].automatic_startup);
  }
  // cron's disabled comes from list-unit-files and its inactive from show's ActiveState.
  EXPECT_EQ(rep.list(1).name(), "cron.service");
  EXPECT_EQ(rep.list(1).automatic_startup(), "disabled");
  EXPECT_EQ(rep.list(1).state(), "inactive");

  // Timers carry their next run and last trigger besides.
  FakePrograms timers;
  timers.ReplyWhen("systemctl", {"list-unit-files"}, FakeReply::Out("apt-daily.timer enabled enabled\n"));
  timers.ReplyWhen("systemctl", {"show"},
                   FakeReply::Out("Id=apt-daily.timer\nNames=apt-daily.timer\nDescription=Daily apt\nActiveState=active\n"
                                  "NextElapseUSecRealtime=x\nLastTriggerUSec=Mon 2026-12-14 06:00:00 UTC\n"));
  timers.ReplyWhen("systemctl", {"list-timers"}, FakeReply::File(Fixture("services/list-timers-utc.txt")));
  timers.UseOnlyOnPath();
  auto trecs = ssv::getTimerList();
  // The module's timer list must succeed before the reply is compared with it field by field.
  ASSERT_TRUE(trecs.ok()) << trecs.error().text();
  grpc::ClientContext c2;
  rpc::ServicesListTimerRes trep;
  ASSERT_TRUE(stub_->ServicesGetTimerList(&c2, Empty(), &trep).ok());
  ASSERT_EQ(trep.list_size(), static_cast<int>(trecs->size()));
  for (int i = 0; i < trep.list_size(); ++i) {
    const auto& r = (*trecs)[i];
    const auto& m = trep.list(i);
    EXPECT_EQ(Args({m.name(), m.description(), m.next_run(), m.last_trigger(), m.state(), m.automatic_startup()}),
              Args({r.name, r.description, r.next_run, r.last_trigger, r.state, r.automatic_startup}));
  }

  // An empty listing: a reply without elements. A failed one: its error alone.
  FakePrograms none;
  // systemctl is found but prints nothing, so the socket listing is empty and the reply has no
  // elements at all.
  none.Install("systemctl");
  none.UseOnlyOnPath();
  grpc::ClientContext c3;
  rpc::ServicesListSocketRes sockets;
  ASSERT_TRUE(stub_->ServicesGetSocketList(&c3, Empty(), &sockets).ok());
  EXPECT_EQ(sockets.ByteSizeLong(), 0u);
  FakePrograms down;
  // Every systemctl call under down exits 1, so each listing below fails with the same exit text.
  down.Reply("systemctl", FakeReply::Err("Failed to connect to bus: Host is down\n", 1));
  down.UseOnlyOnPath();
  for (auto call : std::vector<std::function<grpc::Status(grpc::ClientContext*)>>{
           [&](grpc::ClientContext* c) { rpc::ServicesListPathRes r; return stub_->ServicesGetPathList(c, Empty(), &r); },
           [&](grpc::ClientContext* c) { rpc::ServicesListTargetRes r; return stub_->ServicesGetTargetList(c, Empty(), &r); },
           [&](grpc::ClientContext* c) { rpc::ServicesListTimerRes r; return stub_->ServicesGetTimerList(c, Empty(), &r); },
       }) {
    // A gRPC ClientContext may not be reused across calls, so each call gets a fresh one.
    grpc::ClientContext c;
    ExpectOperationError(call(&c), "exit status 1");
  }
}

TEST_F(ServicesRpc, DetailCopiesTheThirteenTexts) {
  FakePrograms fake;
  fake.ReplyWhen("systemctl", {"show"}, FakeReply::File(Fixture("services/show-detail.txt")));
  fake.ReplyWhen("systemctl", {"list-unit-files"}, FakeReply::Out("ssh.service enabled enabled\n"));
  fake.UseOnlyOnPath();
  rpc::ServicesDetailReq req;
  req.set_service_name("ssh.service");
  grpc::ClientContext ctx;
  rpc::ServicesDetailRes rep;
  ASSERT_TRUE(stub_->ServicesGetDetail(&ctx, req, &rep).ok());
  // The thirteen reply fields are compared in one vector against the module's own result for the
  // same unit and fakes.
  auto r = *ssv::getServiceInfo("ssh.service");
  EXPECT_EQ(Args({rep.after(), rep.before(), rep.required_by(), rep.binds_to(), rep.triggers(), rep.wants(),
                  rep.wanted_by(), rep.conflicts(), rep.requires_(), rep.active_since(), rep.path(), rep.state(),
                  rep.automatic_startup()}),
            Args({r.After, r.Before, r.RequiredBy, r.BindsTo, r.Triggers, r.Wants, r.WantedBy, r.Conflicts, r.Requires,
                  r.ActiveSince, r.Path, r.State, r.AutomaticStartup}));
  // requires_ carries the trailing underscore protoc gives a field named after a C++ keyword.
  EXPECT_EQ(rep.requires_(), "system.slice sysinit.target -.mount");
  EXPECT_EQ(rep.wanted_by(), "multi-user.target");
  EXPECT_EQ(rep.automatic_startup(), "enabled");
  EXPECT_EQ(rep.required_by(), "");
  // The first systemctl call is the show with the module's detail arguments, so show runs before
  // list-unit-files.
  EXPECT_EQ(fake.Calls("systemctl").at(0).args, ssv::DetailShowArgs("ssh.service"));
}

TEST_F(ServicesRpc, ActionsAndTheirOrder) {
  FakePrograms fake;
  fake.Install("systemctl");
  // ReplyTo matches exact argument vectors; any other systemctl call succeeds silently. The stop
  // reply's standard error starts with spaces that the reported error no longer has.
  fake.ReplyTo("systemctl", ssv::ActionArgs("start", ""), FakeReply::Err("Unit .service not found.\n", 5));
  fake.ReplyTo("systemctl", ssv::ActionArgs("stop", "bad"), FakeReply::Err("  Failed to stop bad.service: Access denied\n", 4));
  fake.ReplyTo("systemctl", ssv::ActionArgs("enable", "bad"), FakeReply::Err("Failed to enable unit: Access denied\n", 4));
  fake.UseOnlyOnPath();
  auto unit = [](auto msg, const char* name) {
    msg.set_service_name(name);
    return msg;
  };
  Empty e;
  using S = rpc::Services::Stub;
  // Sums up each recorded call as its first and last argument, such as "stop -cron", then clears
  // the calls so the next check starts afresh.
  auto verbs = [&] {
    Args v;
    for (auto& a : ArgsOf(fake, "systemctl")) v.push_back(a.at(0) + " " + a.back());
    fake.ClearCalls("systemctl");
    return v;
  };
  // All four calls run in order while the array is initialised; their statuses are checked
  // afterwards.
  const grpc::Status results[] = {
      kvz::rpctest::Call(*stub_, &S::ServicesStart, unit(rpc::ServicesStartReq(), "cron"), &e),
      kvz::rpctest::Call(*stub_, &S::ServicesStop, unit(rpc::ServicesStopReq(), "-cron"), &e),
      kvz::rpctest::Call(*stub_, &S::ServicesRestart, unit(rpc::ServicesRestartReq(), "cron"), &e),
      kvz::rpctest::Call(*stub_, &S::ServicesDisable, unit(rpc::ServicesDisableReq(), "cron"), &e),
  };
  for (const auto& st : results) EXPECT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(verbs(), (Args{"start cron", "stop -cron", "restart cron", "disable cron"}));
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::ServicesStop, unit(rpc::ServicesStopReq(), "-cron"), &e).ok());
  EXPECT_EQ(fake.Calls("systemctl").at(0).args, ssv::ActionArgs("stop", "-cron"));  // the name stays an operand
  fake.ClearCalls("systemctl");

  // An empty name reaches systemctl, and its own text is the answer.
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::ServicesStart, rpc::ServicesStartReq(), &e),
                       "Unit .service not found.");
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::ServicesStop, unit(rpc::ServicesStopReq(), "bad"), &e),
                       "Failed to stop bad.service: Access denied");
  // Called only to clear the calls left by the two failures.
  verbs();

  // The combined RPCs: stop then disable, enable then start; a failing first
  // step runs no second.
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::ServiceDisableAndStop, unit(rpc::ServicesStopReq(), "cron"), &e).ok());
  EXPECT_EQ(verbs(), (Args{"stop cron", "disable cron"}));
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::ServiceEnableAndStart, unit(rpc::ServicesStartReq(), "cron"), &e).ok());
  EXPECT_EQ(verbs(), (Args{"enable cron", "start cron"}));
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::ServiceDisableAndStop, unit(rpc::ServicesStopReq(), "bad"), &e),
                       "Failed to stop bad.service: Access denied");
  // The failed stop leaves no disable call behind.
  EXPECT_EQ(verbs(), (Args{"stop bad"}));
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::ServiceEnableAndStart, unit(rpc::ServicesStartReq(), "bad"), &e),
                       "Failed to enable unit: Access denied");
  // The failed enable leaves no start call behind.
  EXPECT_EQ(verbs(), (Args{"enable bad"}));

  grpc::ClientContext c;
  rpc::ServicesHelloRequest hello;
  hello.set_name("abc");
  rpc::ServicesHelloReply hi;
  // Hello runs no program and answers "hello " followed by the name.
  ASSERT_TRUE(stub_->ServicesSayHello(&c, hello, &hi).ok());
  EXPECT_EQ(hi.message(), "hello abc");
}
