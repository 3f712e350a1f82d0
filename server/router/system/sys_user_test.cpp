// Log-in, captcha, log-out and user administration driven through the
// routes on a temporary SQLite database.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/config.h"
#include "core/http/engine.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/db.h"
#include "global/redis.h"
#include "middleware/jwt.h"
#include "model/system/identity.h"
#include "router/enter.h"
#include "service/system/jwt_black_list.h"
#include "service/system/sys_captcha.h"
#include "service/system/sys_user.h"
#include "utils/bcrypt.h"
#include "utils/jwt.h"
#include "utils/orm/connect.h"

namespace kvz {
namespace {

using json = nlohmann::json;
using model::system::SysUser;

// What one call to the engine yields: the parsed reply body and the new-token and new-expires-at
// response headers, both empty when no fresh token was issued.
struct Reply {
  json body;
  std::string new_token, new_expires_at;
};

// Each test gets its own SQLite file, the two stored roles, a fresh blacklist cache, fixed JWT and
// captcha settings, and an engine carrying the base, jwt and user routes.
class Ident : public ::testing::Test {
 protected:
  // Shared by every test in the suite; the process id in its name keeps concurrent runs of the
  // binary apart.
  static inline std::filesystem::path dir_;
  http::Engine engine_;

  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("kvz-ident-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Removes every per-test database file in one step.
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  void SetUp() override {
    // Counts across the suite so each test opens a new file, t1.db, t2.db and so on, and sees no
    // rows from earlier tests.
    static int n = 0;
    orm::Options o;
    o.log.level = orm::LogLevel::Silent;
    auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / ("t" + std::to_string(++n) + ".db")).string(), o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    using namespace model::system;
    // Creates the tables that the log-in, role, menu and blacklist paths touch; JwtBlacklist is
    // what LoadAll reads in the log-out test.
    ASSERT_TRUE((db->AutoMigrate<SysAuthority, SysBaseMenu, SysUser, SysUserAuthority, SysAuthorityMenu,
                                 JwtBlacklist>().ok()));
    // Handlers reach the database through the global, so it must be set before any request is
    // served.
    global::SetDB(*db);
    // Users are given stored roles only.
    for (uint64_t id : {888, 100}) {
      // Roles 888 and 100 exist; the tests use 555 and 556 as ids that name no role.
      SysAuthority role;
      role.AuthorityId = id;
      role.AuthorityName = "r" + std::to_string(id);
      ASSERT_TRUE(db->Create(role).ok());
    }
    // A new cache per test drops the revoked tokens and the per-address failure counters left by
    // an earlier test.
    global::NewBlackCache(std::chrono::hours(1));
    // Each field a test changes is set again here, so a change such as ImgWidth 0 or UseMultipoint
    // true does not carry into the next test.
    global::ChangeConfig([](config::Server& s) {
      s.JWT.SigningKey = "ident-test-key";
      s.JWT.ExpiresTime = "1h";
      // A buffer of 0 keeps ordinary requests from refreshing the token; only the last test widens
      // it.
      s.JWT.BufferTime = "0";
      s.JWT.Issuer = "KVZ";
      s.System.RouterPrefix = "";
      s.System.UseMultipoint = false;
      // resetPassword sets this value, and the reset test logs in with it.
      s.System.DefaultPassword = "907358";
      s.Captcha.KeyLong = 6;
      s.Captcha.ImgWidth = 240;
      s.Captcha.ImgHeight = 80;
      // Once an address's counter exceeds 3 its next log-in must answer a captcha; the counter
      // lives 3600 seconds.
      s.Captcha.OpenCaptcha = 3;
      s.Captcha.OpenCaptchaTimeOut = 3600;
    });
    auto& sys = router_app::RouterGroupApp.System;
    // The base routes sit on a group without the JWT check, so log-in and captcha need no token.
    sys.InitBaseRouter(engine_.Group(""));
    http::RouterGroup* priv = engine_.Group("");
    // The jwt and user routes sit behind JWTAuth; with RouterPrefix empty their paths are /jwt/...
    // and /user/....
    priv->Use(middleware::JWTAuth());
    sys.InitJwtRouter(priv);
    sys.InitUserRouter(priv);
  }
  // Detaches the global from this test's database before the next SetUp opens another file.
  void TearDown() override { global::SetDB(orm::DB()); }

  Reply Do(const std::string& method, const std::string& path, const json& body, const std::string& token = "",
           const std::string& ip = "10.0.0.1") {
    // The request is built in memory and handed to ServeHTTP directly; no socket is opened.
    http::Context c;
    c.Req().method = method;
    c.Req().path = path;
    c.Req().remote_ip = ip;
    // A null json sends no body at all, not the text null.
    if (!body.is_null()) c.Req().body = body.dump();
    // The token travels in the x-token header.
    if (!token.empty()) c.Req().headers.push_back({"x-token", token});
    engine_.ServeHTTP(c);
    Reply r;
    // Parsed without exceptions: a reply that is not JSON yields a discarded value, so the test
    // fails on its expectations instead of throwing.
    r.body = json::parse(c.ResponseBody(), nullptr, false);
    r.new_token = c.Resp().Header("new-token");
    r.new_expires_at = c.Resp().Header("new-expires-at");
    return r;
  }

  // A user made through the service, with the given roles.
  SysUser MakeUser(const std::string& name, const std::string& password, std::vector<uint64_t> roles = {888},
                   int64_t enable = 1) {
    SysUser u;
    u.Username = name;
    u.Password = password;
    u.NickName = name;
    // The first role becomes the current one, so roles must not be empty.
    u.AuthorityId = roles.front();
    u.Enable = enable;
    for (auto r : roles) {
      model::system::SysAuthority a;
      a.AuthorityId = r;
      u.Authorities.push_back(a);
    }
    // Users are made through the service rather than the route, so setting them up needs no token.
    EXPECT_TRUE(service::system::UserServiceApp().Register(u).ok());
    return u;
  }

  // The captcha id defaults to a non-empty "x" so the request passes the CaptchaId check; the
  // empty answer only matters once an address must answer a captcha.
  Reply Login(const std::string& name, const std::string& password, const std::string& ip = "10.0.0.1",
              const std::string& captcha = "", const std::string& id = "x") {
    return Do("POST", "/base/login", {{"username", name}, {"password", password}, {"captcha", captcha},
                                      {"captchaId", id}}, "", ip);
  }

  std::string TokenOf(const std::string& name, const std::string& password) {
    auto r = Login(name, password, "10.9.9.9");
    EXPECT_EQ(r.body["code"], 0) << r.body.dump();
    return r.body["data"]["token"].get<std::string>();
  }
};

TEST(CaptchaStore, OneTryAndMissingAnswersNeverMatch) {
  // A collect_num of 3 and a ten-minute lifetime.
  system::CaptchaStore s(3, std::chrono::minutes(10));
  s.Set("a", "123");
  // The wrong try removes the answer, so the right answer no longer matches afterwards.
  EXPECT_FALSE(s.Verify("a", "124"));
  EXPECT_FALSE(s.Verify("a", "123"));  // taken out by the wrong try
  s.Set("b", "555");
  EXPECT_TRUE(s.Verify("b", "555"));
  EXPECT_FALSE(s.Verify("b", "555"));
  // An unknown id never matches, even with an empty answer.
  EXPECT_FALSE(s.Verify("nope", ""));
  // Old answers go once more than collect_num have been stored.
  auto now = std::chrono::steady_clock::now();
  // The store's clock is replaced so time can move forward without waiting.
  s.SetClock([&] { return now; });
  s.Set("old", "1");
  now += std::chrono::minutes(11);
  // By the time e is stored more than 3 answers have gone in, so the sweep drops old, 11 minutes
  // old against a 10-minute life, while e, just stored, stays.
  for (auto id : {"c", "d", "e"}) s.Set(id, "2");
  EXPECT_FALSE(s.Verify("old", "1"));
  EXPECT_TRUE(s.Verify("e", "2"));
}

TEST(CaptchaStore, PictureIsAPngOfTheAnswer) {
  system::CaptchaStore s;
  // Empty options take the defaults, which give a six-digit answer.
  auto c = system::GenerateDigitCaptcha(s, {});
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->answer.size(), 6u);
  // The picture comes back as a PNG data URL, not as a file path.
  EXPECT_EQ(c->pic_path.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  // Generation stores the answer under the returned id.
  EXPECT_TRUE(s.Verify(c->id, c->answer));
  system::DigitCaptchaOptions bad;
  bad.width = 0;
  // A zero width is refused rather than drawn.
  EXPECT_FALSE(system::GenerateDigitCaptcha(s, bad).ok());
  // Base64 of 1, 2 and 3 bytes: 3 bytes fill 4 characters exactly, 2 bytes leave one = pad, 1 byte
  // leaves two.
  EXPECT_EQ(system::Base64StdEncode("ab"), "YWI=");
  EXPECT_EQ(system::Base64StdEncode("abc"), "YWJj");
  EXPECT_EQ(system::Base64StdEncode("a"), "YQ==");
}

TEST_F(Ident, LoginSuccessReplyShape) {
  MakeUser("alice", "secret-pw");
  auto r = Login("alice", "secret-pw");
  ASSERT_EQ(r.body["code"], 0) << r.body.dump();
  EXPECT_EQ(r.body["msg"], "登录成功");
  const auto& d = r.body["data"];
  EXPECT_EQ(d["user"]["userName"], "alice");
  EXPECT_FALSE(d["user"].contains("password"));
  EXPECT_EQ(r.body.dump().find("$2a$"), std::string::npos);  // no hash anywhere
  EXPECT_EQ(d["user"]["authority"]["authorityId"], 888);
  EXPECT_EQ(d["user"]["authority"]["defaultRouter"], "404");  // no menus linked
  EXPECT_TRUE(d["user"]["authority"]["menus"].is_null());
  ASSERT_EQ(d["user"]["authorities"].size(), 1u);
  // Parsed with the signing settings the fixture set, so the claims can be compared with the
  // reply.
  auto claims = utils::NewJWT().ParseToken(d["token"].get<std::string>());
  ASSERT_TRUE(claims.ok());
  EXPECT_EQ(claims->Username, "alice");
  // The reply's expiresAt is in milliseconds and the claim in seconds: a claim of 100 gives
  // 100000.
  EXPECT_EQ(d["expiresAt"].get<int64_t>(), *claims->Registered.ExpiresAt * 1000);
}

TEST_F(Ident, LoginFailuresAndTheCaptchaDemand) {
  MakeUser("bob", "right-pw");
  MakeUser("frozen", "pw", {888}, 2);
  // Each case answers code 7 with an empty data object; the empty captcha id is refused before any
  // password check.
  struct { const char* user; const char* pw; const char* id; const char* msg; } cases[] = {
      {"bob", "wrong", "x", "用户名不存在或者密码错误"},
      {"nobody", "pw", "x", "用户名不存在或者密码错误"},
      {"frozen", "pw", "x", "用户被禁止登录"},
      {"bob", "right-pw", "", "CaptchaId值不能为空"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.user);
    auto r = Login(k.user, k.pw, "10.1.1.1", "", k.id);
    EXPECT_EQ(r.body["code"], 7);
    EXPECT_EQ(r.body["msg"], k.msg);
    EXPECT_EQ(r.body["data"], json::object());
  }
  // Three counted failures: the counter holds 4 > 3, so the captcha is now
  // demanded even with the right password.
  EXPECT_EQ(Login("bob", "right-pw", "10.1.1.1").body["msg"], "验证码错误");
  // The captcha route reports whether the calling address must now answer one.
  auto cap = Do("POST", "/base/captcha", nullptr, "", "10.1.1.1");
  ASSERT_EQ(cap.body["code"], 0);
  EXPECT_EQ(cap.body["data"]["openCaptcha"], true);
  EXPECT_EQ(cap.body["data"]["captchaLength"], 6);
  // Another address is not affected.
  EXPECT_EQ(Do("POST", "/base/captcha", nullptr, "", "10.2.2.2").body["data"]["openCaptcha"], false);
  EXPECT_EQ(Login("bob", "right-pw", "10.2.2.2").body["code"], 0);

  // A right answer passes once; the same id cannot be used again.
  system::DigitCaptchaOptions o;
  // Generated into CaptchaAnswerStore(), the store the log-in route checks, so the test holds the
  // answer the route expects.
  auto c = system::GenerateDigitCaptcha(system::CaptchaAnswerStore(), o);
  ASSERT_TRUE(c.ok());
  // The first log-in uses the answer up; the second with the same id finds none.
  EXPECT_EQ(Login("bob", "right-pw", "10.1.1.1", c->answer, c->id).body["code"], 0);
  EXPECT_EQ(Login("bob", "right-pw", "10.1.1.1", c->answer, c->id).body["msg"], "验证码错误");
  // A wrong answer takes the answer out as well.
  c = system::GenerateDigitCaptcha(system::CaptchaAnswerStore(), o);
  // The wrong answer removes the entry, so the right answer sent next finds nothing.
  EXPECT_EQ(Login("bob", "right-pw", "10.1.1.1", "x", c->id).body["msg"], "验证码错误");
  EXPECT_EQ(Login("bob", "right-pw", "10.1.1.1", c->answer, c->id).body["msg"], "验证码错误");
}

TEST_F(Ident, CaptchaAlwaysDemandedWithZeroAndCounterExpires) {
  // With a threshold of 0 any counter exceeds it, so the first request from an address already
  // demands a captcha.
  global::ChangeConfig([](config::Server& s) { s.Captcha.OpenCaptcha = 0; });
  MakeUser("carol", "pw");
  EXPECT_EQ(Do("POST", "/base/captcha", nullptr).body["data"]["openCaptcha"], true);
  EXPECT_EQ(Login("carol", "pw").body["msg"], "验证码错误");
  // Counter lifetime: after it ends the address starts over.
  global::ChangeConfig([](config::Server& s) {
    s.Captcha.OpenCaptcha = 1;
    s.Captcha.OpenCaptchaTimeOut = 60;
  });
  auto now = std::chrono::steady_clock::now();
  // The cache's clock is frozen so the 60-second counter life can pass without waiting.
  global::BlackCache().SetClock([&] { return now; });
  Login("carol", "bad", "10.3.3.3");  // creates with 1, raises to 2
  // The counter holds 2, above 1, so the right password still needs a captcha.
  EXPECT_EQ(Login("carol", "pw", "10.3.3.3").body["msg"], "验证码错误");
  now += std::chrono::seconds(61);
  // After 61 seconds the counter has expired; a new one starts at 1, which is not above 1, so the
  // log-in passes.
  EXPECT_EQ(Login("carol", "pw", "10.3.3.3").body["code"], 0);
  // Back to the real clock, since this cache stays in use until the next SetUp replaces it.
  global::BlackCache().SetClock(nullptr);
}

TEST_F(Ident, CaptchaRouteReplyAndFailure) {
  auto r = Do("POST", "/base/captcha", nullptr);
  ASSERT_EQ(r.body["code"], 0);
  EXPECT_EQ(r.body["msg"], "验证码获取成功");
  EXPECT_EQ(r.body["data"]["picPath"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // The captcha id is 20 characters long.
  EXPECT_EQ(r.body["data"]["captchaId"].get<std::string>().size(), 20u);
  // Width 0 makes generation fail; SetUp restores the width for later tests.
  global::ChangeConfig([](config::Server& s) { s.Captcha.ImgWidth = 0; });
  r = Do("POST", "/base/captcha", nullptr);
  EXPECT_EQ(r.body["code"], 7);
  EXPECT_EQ(r.body["msg"], "验证码获取失败");
}

TEST_F(Ident, LogoutRevokesTheToken) {
  MakeUser("dave", "pw");
  std::string tok = TokenOf("dave", "pw");
  auto r = Do("POST", "/jwt/jsonInBlacklist", nullptr, tok);
  EXPECT_EQ(r.body["msg"], "jwt作废成功");
  // The token is now blacklisted, so the second call is refused with the invalid-token message.
  r = Do("POST", "/jwt/jsonInBlacklist", nullptr, tok);
  EXPECT_EQ(r.body["msg"], "您的帐户异地登陆或令牌失效");
  // A restart loads the revoked row again.
  global::NewBlackCache(std::chrono::hours(1));
  EXPECT_FALSE(system::JwtServiceApp.IsBlacklist(tok));
  // LoadAll reads the blacklist rows back into the cache.
  system::LoadAll();
  EXPECT_TRUE(system::JwtServiceApp.IsBlacklist(tok));
}

TEST_F(Ident, RegisterChangePasswordResetAndDelete) {
  SysUser admin = MakeUser("root", "rootpw");
  std::string tok = TokenOf("root", "rootpw");
  // authorityId is the current role; authorityIds lists every role given.
  json reg = {{"userName", "eve"}, {"passWord", "evepw"}, {"nickName", "Eve"}, {"authorityId", 888},
              {"authorityIds", {888, 100}}};
  auto r = Do("POST", "/user/admin_register", reg, tok);
  ASSERT_EQ(r.body["code"], 0) << r.body.dump();
  EXPECT_EQ(r.body["msg"], "注册成功");
  EXPECT_EQ(r.body["data"]["user"]["sideMode"], "dark");
  EXPECT_EQ(r.body["data"]["user"]["enable"], 1);
  EXPECT_EQ(r.body["data"]["user"]["uuid"].get<std::string>().size(), 36u);
  EXPECT_FALSE(r.body["data"]["user"].contains("password"));
  uint64_t eve = r.body["data"]["user"]["ID"];
  // The same name again fails, and the reply carries an empty user.
  r = Do("POST", "/user/admin_register", reg, tok);
  EXPECT_EQ(r.body["msg"], "注册失败");
  EXPECT_EQ(r.body["data"]["user"]["userName"], "");
  // A role id that names no role is refused, never made.
  json unknown = {{"userName", "ivy"}, {"passWord", "pw"}, {"nickName", "Ivy"}, {"authorityId", 888},
                  {"authorityIds", {888, 555}}};
  r = Do("POST", "/user/admin_register", unknown, tok);
  EXPECT_EQ(r.body["msg"], "注册失败角色不存在");
  // An unknown current role alone is refused as well.
  unknown["authorityId"] = 556;
  unknown["authorityIds"] = {888};
  EXPECT_EQ(Do("POST", "/user/admin_register", unknown, tok).body["msg"], "注册失败角色不存在");
  // Neither the user nor the unknown roles were written.
  EXPECT_EQ(*global::KVZ_DB().Model<SysUser>().Where("username = ?", "ivy").Count(), 0);
  EXPECT_EQ(*global::KVZ_DB().Model<model::system::SysAuthority>().Where("authority_id IN ?", std::vector<uint64_t>{555, 556}).Count(), 0);

  std::string eve_tok = TokenOf("eve", "evepw");
  // The old password must match before the new one is stored.
  r = Do("POST", "/user/changePassword", {{"password", "bad"}, {"newPassword", "n"}}, eve_tok);
  EXPECT_EQ(r.body["msg"], "修改失败，原密码与当前账户不符");
  r = Do("POST", "/user/changePassword", {{"password", "evepw"}, {"newPassword", "newpw"}}, eve_tok);
  EXPECT_EQ(r.body["msg"], "修改成功");
  EXPECT_EQ(Login("eve", "newpw").body["code"], 0);

  // Resetting stores the configured default password 907358.
  r = Do("POST", "/user/resetPassword", {{"ID", eve}}, tok);
  EXPECT_EQ(r.body["msg"], "重置成功");
  EXPECT_EQ(Login("eve", "907358").body["code"], 0);

  // The token's own account cannot be deleted.
  r = Do("DELETE", "/user/deleteUser", {{"id", admin.Model.ID}}, tok);
  EXPECT_EQ(r.body["msg"], "删除失败, 自杀失败");
  r = Do("DELETE", "/user/deleteUser", {{"id", eve}}, tok);
  EXPECT_EQ(r.body["msg"], "删除成功");
  EXPECT_EQ(Login("eve", "907358").body["msg"], "用户名不存在或者密码错误");
  // The name is free again; the old row stays soft-deleted.
  EXPECT_EQ(Do("POST", "/user/admin_register", reg, tok).body["code"], 0);
  // Unscoped counts soft-deleted rows too: the deleted eve and the new one make 2.
  EXPECT_EQ(*global::KVZ_DB().Model<SysUser>().Unscoped().Where("username = ?", "eve").Count(), 2);
}

TEST_F(Ident, ListPagingConventions) {
  SysUser a = MakeUser("u1", "pw");
  MakeUser("u2", "pw");
  MakeUser("u3", "pw");
  std::string tok = TokenOf("u1", "pw");
  // Three users: page 1 of size 2 holds 2, page 2 the remaining 1, page 3 is past the end and
  // holds 0, and pageSize -1 returns all 3; total stays 3 and pageSize is echoed.
  struct { int page, size; size_t want; } cases[] = {{1, 2, 2}, {2, 2, 1}, {1, -1, 3}, {3, 2, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.page) + "/" + std::to_string(k.size));
    auto r = Do("POST", "/user/getUserList", {{"page", k.page}, {"pageSize", k.size}}, tok);
    ASSERT_EQ(r.body["code"], 0) << r.body.dump();
    EXPECT_EQ(r.body["data"]["list"].size(), k.want);
    EXPECT_EQ(r.body["data"]["total"], 3);
    EXPECT_EQ(r.body["data"]["pageSize"], k.size);
  }
  // Page 0 and pageSize 0 are refused by PageInfoVerify before the handler runs.
  EXPECT_EQ(Do("POST", "/user/getUserList", {{"page", 0}, {"pageSize", 2}}, tok).body["msg"], "Page值不能为空");
  EXPECT_EQ(Do("POST", "/user/getUserList", {{"page", 1}, {"pageSize", 0}}, tok).body["msg"], "PageSize值不能为空");
  auto info = Do("GET", "/user/getUserInfo", nullptr, tok);
  EXPECT_EQ(info.body["data"]["userInfo"]["userName"], "u1");
  EXPECT_EQ(info.body["data"]["userInfo"]["ID"], a.Model.ID);
}

TEST_F(Ident, SetAuthorityIssuesANewTokenWithTheSameExpiry) {
  MakeUser("fay", "pw", {888, 100});
  std::string tok = TokenOf("fay", "pw");
  // 555 is not among fay's roles, so the switch is refused and no new-token header is sent.
  auto r = Do("POST", "/user/setUserAuthority", {{"authorityId", 555}}, tok);
  EXPECT_EQ(r.body["msg"], "该用户无此角色");
  EXPECT_TRUE(r.new_token.empty());
  r = Do("POST", "/user/setUserAuthority", {{"authorityId", 100}}, tok);
  ASSERT_EQ(r.body["msg"], "修改成功");
  // The new token keeps the old token's expiry; only the role claim changes.
  auto old_claims = utils::NewJWT().ParseToken(tok);
  auto new_claims = utils::NewJWT().ParseToken(r.new_token);
  ASSERT_TRUE(new_claims.ok());
  EXPECT_EQ(new_claims->AuthorityId, 100u);
  EXPECT_EQ(new_claims->Registered.ExpiresAt, old_claims->Registered.ExpiresAt);
  // The header carries that expiry in seconds as decimal text.
  EXPECT_EQ(r.new_expires_at, std::to_string(*old_claims->Registered.ExpiresAt));
  auto u = service::system::UserServiceApp().FindUserById(new_claims->ID);
  EXPECT_EQ(u->AuthorityId, 100u);
}

TEST_F(Ident, SetAuthoritiesAndProfiles) {
  SysUser g = MakeUser("gil", "pw", {888});
  std::string tok = TokenOf("gil", "pw");
  // An empty list is refused and the current role 888 is kept.
  auto r = Do("POST", "/user/setUserAuthorities", {{"ID", g.Model.ID}, {"authorityIds", json::array()}}, tok);
  EXPECT_EQ(r.body["msg"], "修改失败");
  auto u = service::system::UserServiceApp().FindUserById(g.Model.ID);
  EXPECT_EQ(u->AuthorityId, 888u);
  r = Do("POST", "/user/setUserAuthorities", {{"ID", g.Model.ID}, {"authorityIds", {100, 888}}}, tok);
  EXPECT_EQ(r.body["msg"], "修改成功");
  // The current role becomes 100, the first id in the list.
  EXPECT_EQ(service::system::UserServiceApp().FindUserById(g.Model.ID)->AuthorityId, 100u);

  // setSelfInfo writes only the non-empty fields and ignores the body's ID.
  r = Do("PUT", "/user/setSelfInfo", {{"ID", 9999}, {"nickName", ""}, {"phone", "123"}}, tok);
  EXPECT_EQ(r.body["msg"], "设置成功");
  u = service::system::UserServiceApp().FindUserById(g.Model.ID);
  EXPECT_EQ(u->NickName, "gil");
  EXPECT_EQ(u->Phone, "123");
  // setUserInfo writes zero values as well: enable 0 locks the user out.
  r = Do("PUT", "/user/setUserInfo", {{"ID", g.Model.ID}, {"nickName", "G"}}, tok);
  EXPECT_EQ(r.body["msg"], "设置成功");
  u = service::system::UserServiceApp().FindUserById(g.Model.ID);
  EXPECT_EQ(u->NickName, "G");
  // setUserInfo wrote the omitted fields as empty or zero, so SideMode is empty and Enable is 0.
  EXPECT_EQ(u->SideMode, "");
  EXPECT_EQ(u->Enable, 0);
  EXPECT_EQ(Login("gil", "pw").body["msg"], "用户被禁止登录");
}

TEST_F(Ident, SingleLoginRevokesThePreviousToken) {
  const char* addr = std::getenv("KVZ_TEST_REDIS_ADDR");
  if (!addr || !*addr) {
    // With KVZ_REQUIRE_SERVERS=1 a missing Redis fails the test instead of skipping it.
    if (const char* req = std::getenv("KVZ_REQUIRE_SERVERS"); req && std::string(req) == "1")
      FAIL() << "redis test server required but not configured";
    GTEST_SKIP() << "redis test server not configured (scripts/test-servers.sh start)";
  }
  global::SetRedis(std::make_shared<global::RedisClient>(addr, "", 0));
  global::ChangeConfig([](config::Server& s) { s.System.UseMultipoint = true; });
  // The process id keeps the user name, and with it the Redis key, apart from other runs against
  // the same server.
  std::string name = "single-" + std::to_string(getpid());
  MakeUser(name, "pw");
  std::string first = TokenOf(name, "pw");
  // In single-login mode a log-in stores its token in Redis under the user name.
  EXPECT_EQ(system::JwtServiceApp.GetRedisJWT(name).value(), first);
  // Waits past a second so the second token's time claims differ and the string changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a distinct token
  std::string second = TokenOf(name, "pw");
  EXPECT_NE(first, second);
  EXPECT_EQ(system::JwtServiceApp.GetRedisJWT(name).value(), second);
  // The first token no longer matches the one in Redis and is refused.
  EXPECT_EQ(Do("GET", "/user/getUserInfo", nullptr, first).body["msg"], "您的帐户异地登陆或令牌失效");
  EXPECT_EQ(Do("GET", "/user/getUserInfo", nullptr, second).body["code"], 0);
  // Multipoint is switched off and Redis detached before the test ends.
  global::ChangeConfig([](config::Server& s) { s.System.UseMultipoint = false; });
  global::SetRedis(nullptr);
}

// A name that matches no user costs the same password hash as a wrong
// password for a known user: the answer's time tells nothing about which
// names exist.
TEST_F(Ident, LoginHashesOnceWhetherOrNotTheNameExists) {
  MakeUser("hal", "pw");
  for (const char* name : {"nobody", "hal"}) {
    SCOPED_TRACE(name);
    // Both an unknown and a known name must add exactly one bcrypt check.
    const uint64_t before = utils::BcryptChecksRun();
    EXPECT_EQ(Login(name, "wrong").body["msg"], "用户名不存在或者密码错误");
    EXPECT_EQ(utils::BcryptChecksRun() - before, 1u);
  }
}

// A Redis stand-in that accepts connections and never answers, recording
// what it is sent.
class SilentRedis {
 public:
  // Binding loopback with port 0 lets the system pick a free port, read back through getsockname.
  SilentRedis() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Serves on its own thread until destruction.
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentRedis() {
    // stop_ is set before the join so Run leaves its loop within one poll timeout.
    stop_ = true;
    thread_.join();
    for (int c : conns_) ::close(c);
    ::close(fd_);
  }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  // Connections accepted so far; closed ones are never removed.
  int Connections() {
    std::lock_guard<std::mutex> lk(mu_);
    return static_cast<int>(conns_.size());
  }
  // How often a command word was sent.
  int Count(const std::string& word) {
    std::lock_guard<std::mutex> lk(mu_);
    int n = 0;
    // Commands arrive as RESP arrays whose words are bulk strings ending in a line break, so a GET
    // command holds GET framed by line breaks on both sides; requiring both keeps GET from
    // matching inside a longer word.
    const std::string needle = "\r\n" + word + "\r\n";
    // Searching again from at + 1 counts every occurrence.
    for (size_t at = received_.find(needle); at != std::string::npos; at = received_.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  void Run() {
    while (!stop_) {
      // The listening socket is always first in the poll set, followed by every accepted
      // connection.
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lk(mu_);
        for (int c : conns_) fds.push_back({c, POLLIN, 0});
      }
      // The 20 ms timeout bounds how long a set stop_ goes unseen; a timeout or error just loops.
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept(fd_, nullptr, nullptr);
        std::lock_guard<std::mutex> lk(mu_);
        if (c >= 0) conns_.push_back(c);
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[4096];
        // Bytes are kept but never answered, so each client waits until its own timeout.
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        std::lock_guard<std::mutex> lk(mu_);
        if (n > 0) received_.append(buf, static_cast<size_t>(n));
      }
    }
  }
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it on the test thread while Run reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards conns_ and received_, which both threads touch.
  std::mutex mu_;
  std::vector<int> conns_;
  std::string received_;
};

// Single-login mode with a Redis that does not answer: a refresh waits for
// it once (the read), neither asks again nor goes on to the write, and the
// request still gets its refreshed token.
TEST_F(Ident, ARefreshWaitsForASilentRedisOnlyOnce) {
  MakeUser("ida", "pw");
  // The token's refresh window is its own, from its log-in: longer than
  // its life, so that every request refreshes it.
  global::ChangeConfig([](config::Server& s) { s.JWT.BufferTime = "2h"; });
  // The token is taken while single-login is off, so the log-in never contacts the silent Redis.
  std::string tok = TokenOf("ida", "pw");
  SilentRedis redis;
  // A 200 ms client timeout keeps the single wait short.
  global::SetRedis(std::make_shared<global::RedisClient>(redis.Addr(), "", 0, std::chrono::milliseconds(200)));
  global::ChangeConfig([](config::Server& s) { s.System.UseMultipoint = true; });
  auto r = Do("GET", "/user/getUserInfo", nullptr, tok);
  // The settings are reverted before the checks, so a failed expectation leaves none of them
  // changed.
  global::ChangeConfig([](config::Server& s) {
    s.System.UseMultipoint = false;
    s.JWT.BufferTime = "0";
  });
  global::SetRedis(nullptr);
  EXPECT_EQ(r.body["code"], 0) << r.body.dump();
  // The refresh still returns a new token although Redis never answered.
  EXPECT_NE(r.new_token, "");
  // One connection, one GET and no SET: the read timed out once and the write was never sent.
  EXPECT_EQ(redis.Connections(), 1);
  EXPECT_EQ(redis.Count("GET"), 1);
  EXPECT_EQ(redis.Count("SET"), 0);
}

}  // namespace
}  // namespace kvz
