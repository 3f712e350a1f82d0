/*
 * Each test gets a directory named from the process id and the suite and test names, which is
 * cleared before use, so runs and tests never share a database file. SetUp migrates every table
 * the role, button, policy and registry routes touch, installs one file as both the main database
 * and the entity store, clears the enforcer and registers the routes on the fixture's engine. Call
 * builds a request that carries claims for caller_role_ and parses the reply, while Count, Exec
 * and Allowed look at the table and the in-memory enforcer directly. TearDown resets each global
 * before closing the handle and removing the directory.
 */
#pragma once
// A console database on a temporary SQLite file (the entity store on the
// same file), the role, button, policy and registry routes on an in-process
// engine, and a caller that answers the reply envelope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/engine.h"
#include "global/db.h"
#include "global/ent.h"
#include "model/system/casbin_rule.h"
#include "model/system/ent/client.h"
#include "model/system/identity.h"
#include "model/system/request/jwt.h"
#include "router/enter.h"
#include "service/system/sys_casbin.h"
#include "utils/claims.h"
#include "utils/orm/connect.h"

namespace kvz::system::testing {

namespace ms = kvz::model::system;

class ConsoleDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kvz-roles-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first drops whatever an earlier run under the same name left behind, so migration
    // starts from no file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    orm::Options o;
    o.log.level = orm::LogLevel::Silent;
    o.log.sink = [](const std::string&) {};
    auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / "console.db").string(), o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    auto st = db_.AutoMigrate<ms::SysAuthority, ms::SysBaseMenu, ms::SysUser, ms::SysUserAuthority,
                              ms::SysAuthorityMenu, ms::SysAuthorityBtn, ms::SysApi, ms::CasbinRule>();
    ASSERT_TRUE(st.ok()) << st.error().text();
    global::SetDB(db_);
    auto client = ent::Open("sqlite3", "file:" + (dir_ / "console.db").string() + "?_fk=1");
    ASSERT_TRUE(client.ok()) << client.error().text();
    global::SetEntDB(*client);
    // Clearing the enforcer keeps one loaded from an earlier test's file from answering for this
    // one.
    SetCasbinForTest(nullptr);

    // Both groups share the empty prefix and get no middleware here, so the private routes run
    // without any token check.
    private_ = engine_.Group("");
    public_ = engine_.Group("");
    auto& sys = router_app::RouterGroupApp.System;
    sys.InitApiRouter(private_, public_);
    sys.InitCasbinRouter(private_);
    sys.InitAuthorityRouter(private_);
    sys.InitAuthorityBtnRouterRouter(private_);
  }
  void TearDown() override {
    SetCasbinForTest(nullptr);
    if (auto c = global::KVZ_ENT_DB()) (void)c->Close();
    global::SetEntDB(nullptr);
    global::SetDB(orm::DB());
    db_.Close();
    std::filesystem::remove_all(dir_);
  }

  // The envelope of one request.
  nlohmann::json Call(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& query = "") {
    http::Context c;
    c.Req().method = method;
    c.Req().path = path;
    c.Req().raw_query = query;
    c.Req().body = body;
    // The routes act for the administrator unless a test says otherwise.
    request::CustomClaims claims;
    claims.AuthorityId = caller_role_;
    // Handlers read the caller's role from these claims; with the default 888 every request acts
    // as that role.
    c.Set(utils::kClaimsKey, claims);
    engine_.ServeHTTP(c);
    // Outcomes are told by the envelope's code and msg, so any other HTTP status is itself a test
    // failure.
    EXPECT_EQ(c.StatusCode(), 200) << method << " " << path;
    // With exceptions off, a body that is not JSON yields a discarded value instead of throwing
    // out of the test.
    return nlohmann::json::parse(c.ResponseBody(), nullptr, false);
  }
  nlohmann::json Post(const std::string& path, const nlohmann::json& body) { return Call("POST", path, body.dump()); }

  int64_t Count(const std::string& sql) {
    auto rows = db_.Raw(sql);
    EXPECT_TRUE(rows.ok()) << sql;
    // A failed query or a NULL count gives -1, which no expected count can equal.
    if (!rows.ok() || rows->empty() || !rows->at(0).values.at(0)) return -1;
    return std::stoll(*rows->at(0).values.at(0));
  }
  void Exec(const std::string& sql) {
    auto r = db_.Exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
  }
  bool Allowed(const std::string& sub, const std::string& obj, const std::string& act) {
    auto e = CasbinServiceApp.Casbin();
    EXPECT_NE(e, nullptr);
    if (!e) return false;
    auto d = e->Enforce(sub, obj, act);
    // An enforcer error is read as a denial, so it can only turn an expected allow into a failure.
    return d.ok() && d.value();
  }

  uint64_t caller_role_ = 888;
  std::filesystem::path dir_;
  orm::DB db_;
  http::Engine engine_;
  http::RouterGroup* private_ = nullptr;
  http::RouterGroup* public_ = nullptr;
};

}  // namespace kvz::system::testing
