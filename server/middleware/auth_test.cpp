// The token check and the access policy on a small route group.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/config.h"
#include "core/http/engine.h"
#include "global/black_cache.h"
#include "global/concurrency.h"
#include "global/config.h"
#include "middleware/casbin_rbac.h"
#include "middleware/jwt.h"
#include "service/system/sys_casbin.h"
#include "global/db.h"
#include "global/redis.h"
#include "model/system/identity.h"
#include "model/system/sys_jwt_blacklist.h"
#include "service/system/jwt_black_list.h"
#include "utils/claims.h"
#include "utils/orm/connect.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include "utils/jwt.h"

namespace kvz::middleware {
namespace {

using namespace std::chrono_literals;

// Rewrites the JWT settings, System.Env and RouterPrefix through ChangeConfig and turns
// single-login mode off; tests that need it on set it after this call.
void Configure(std::string expires, std::string buffer, std::string env = "", std::string prefix = "",
               std::string key = "mw-test-key") {
  global::ChangeConfig([&](config::Server& s) {
    s.JWT.SigningKey = key;
    s.JWT.ExpiresTime = expires;
    s.JWT.BufferTime = buffer;
    s.JWT.Issuer = "KVZ";
    s.System.Env = env;
    s.System.RouterPrefix = prefix;
    s.System.UseMultipoint = false;
  });
}

// The token check follows the token's user as it is now: the tests that
// give it a database give it alice (id 3, role 888) too.
void PutAlice(const orm::DB& db) {
  // alice's row: id 3, role 888 and enabled, the same id, name and role that User puts in the
  // claims.
  ASSERT_TRUE((db.AutoMigrate<model::system::SysUser, model::system::SysUserAuthority>().ok()));
  ASSERT_TRUE(db.Exec("INSERT INTO sys_users (id, uuid, username, password, authority_id, enable) "
                      "VALUES (3, '', 'alice', '', 888, 1)")
                  .ok());
}

// Claims for alice with a new UUID on every call and the role given.
request::BaseClaims User(uint64_t role) {
  request::BaseClaims b;
  b.UUID = Uuid::NewV4();
  b.ID = 3;
  b.Username = "alice";
  b.NickName = "Alice";
  b.AuthorityId = role;
  return b;
}

// Signed with the key and expiry of the configuration in force at the call; the tests that switch
// keys rely on that.
std::string Token(uint64_t role = 888) {
  auto j = utils::NewJWT();
  return j.CreateToken(j.CreateClaims(User(role))).value();
}

// A token with an expiry chosen by the test.
std::string TokenExpiringIn(std::chrono::seconds left, int64_t buffer, uint64_t role = 888) {
  // ExpiresAt is overwritten to now plus left, so a negative left gives a token already expired;
  // buffer is the refresh window in seconds, 86400 being one day.
  auto j = utils::NewJWT();
  auto cl = j.CreateClaims(User(role));
  auto now = std::chrono::system_clock::now();
  cl.Registered.ExpiresAt = utils::UnixSecondsAfter(now, left);
  cl.BufferTime = buffer;
  return j.CreateToken(cl).value();
}

struct Served {
  int status;
  nlohmann::json body;
  std::string new_token, new_expires_at;
  bool handler_ran;
  uint64_t seen_expiry;
};

// An engine with one group running the given middleware in order, then a catch-all POST and GET
// handler that counts calls and records the expiry of the claims stored under kClaimsKey.
struct Fixture {
  http::Engine engine;
  std::atomic<int> handled{0};
  std::atomic<int64_t> seen_exp{0};

  explicit Fixture(std::vector<http::HandlerFunc> chain) {
    http::RouterGroup* g = engine.Group("");
    for (auto& h : chain) g->Use(h);
    auto handler = [this](http::Context& c) {
      ++handled;
      auto cl = c.GetAs<request::CustomClaims>(utils::kClaimsKey);
      // 0 when the chain stored no claims or they carry no expiry.
      seen_exp = cl && cl->Registered.ExpiresAt ? *cl->Registered.ExpiresAt : 0;
      c.JSONText(200, R"({"code":0,"data":{},"msg":"ok"})");
    };
    g->POST("/*any", handler);
    g->GET("/*any", handler);
  }

  Served Do(std::string method, std::string path, std::string token) {
    // The request is built in memory and served directly; the token goes in the X-Token header
    // only when not empty.
    http::Context c;
    c.Req().method = std::move(method);
    c.Req().path = std::move(path);
    if (!token.empty()) c.Req().headers.push_back({"X-Token", token});
    // handler_ran compares the count before and after, so a reused Fixture still reports each
    // request on its own.
    int before = handled;
    engine.ServeHTTP(c);
    Served s;
    s.status = c.StatusCode();
    // Parsed without exceptions: a body that is not JSON becomes a discarded value, and the field
    // checks then fail.
    s.body = nlohmann::json::parse(c.ResponseBody(), nullptr, false);
    s.new_token = c.Resp().Header("new-token");
    s.new_expires_at = c.Resp().Header("new-expires-at");
    s.handler_ran = handled > before;
    s.seen_expiry = static_cast<uint64_t>(seen_exp.load());
    return s;
  }
};

// Every token refusal has one shape: HTTP 200, code 7, data {"reload":true}, the given message,
// and the handler not run.
void ExpectRefusal(const Served& s, const std::string& msg) {
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.body["code"], 7);
  EXPECT_EQ(s.body["data"], nlohmann::json({{"reload", true}}));
  EXPECT_EQ(s.body["msg"], msg);
  EXPECT_FALSE(s.handler_ran);
}

TEST(TokenCheck, RefusalTexts) {
  // Buffer 0 means no token is ever inside the refresh window.
  Configure("1h", "0");
  Fixture f({JWTAuth()});
  std::string revoked = Token();
  // An entry in the blacklist cache alone revokes this token.
  global::BlackCache().SetDefault(revoked, std::monostate{});
  std::string other_key;
  {
    // Signed under another key and the key then restored, so this token fails the signature check.
    Configure("1h", "0", "", "", "another-key");
    other_key = Token();
    Configure("1h", "0");
  }
  struct { const char* name; std::string token; const char* msg; } cases[] = {
      {"missing", "", "未登录或非法访问"},
      {"revoked", revoked, "您的帐户异地登陆或令牌失效"},
      {"expired", TokenExpiringIn(-5s, 0), "授权已过期"},
      {"malformed", "not-a-token", "That's not even a token"},
      {"other key", other_key, "Couldn't handle this token:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusal(f.Do("POST", "/services/list/service", c.token), c.msg);
  }
  auto ok = f.Do("POST", "/services/list/service", Token());
  EXPECT_TRUE(ok.handler_ran);
  EXPECT_TRUE(ok.new_token.empty());  // buffer 0: never refreshed
}

// With the key emptied, a token signed under the old key gets the same refusal as one signed under
// another key; the key is restored for later tests.
TEST(TokenCheck, EmptySigningKeyRefusesEveryToken) {
  Configure("1h", "0");
  std::string tok = Token();
  Configure("1h", "0", "", "", "");
  Fixture f({JWTAuth()});
  ExpectRefusal(f.Do("POST", "/services/list/service", tok), "Couldn't handle this token:");
  Configure("1h", "0");
}

// 100s left is inside the one-day buffer, so a new token comes back whose expiry is now plus the
// configured 2h, within 2 seconds.
TEST(TokenCheck, RefreshesInsideTheBufferWindow) {
  Configure("2h", "1d");
  Fixture f({JWTAuth()});
  std::string old = TokenExpiringIn(100s, 86400);
  auto s = f.Do("POST", "/services/list/service", old);
  ASSERT_TRUE(s.handler_ran);
  ASSERT_FALSE(s.new_token.empty());
  int64_t want = utils::UnixSecondsAfter(std::chrono::system_clock::now(), 2h);
  EXPECT_NEAR(std::stoll(s.new_expires_at), want, 2);
  EXPECT_EQ(s.seen_expiry, std::stoull(s.new_expires_at));  // the handler sees the new expiry
  auto parsed = utils::NewJWT().ParseToken(s.new_token);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(std::to_string(*parsed->Registered.ExpiresAt), s.new_expires_at);
  // Outside single-login mode the old token still passes.
  EXPECT_TRUE(f.Do("POST", "/services/list/service", old).handler_ran);
  // Outside the window nothing is refreshed.
  EXPECT_TRUE(f.Do("POST", "/services/list/service", TokenExpiringIn(3h, 60)).new_token.empty());
}

// The refresh is keyed "JWT:" plus the old token in KVZ_Concurrency_Control; a leader holding that
// key forces the eight requests to join its call instead of signing their own.
TEST(TokenCheck, ConcurrentRefreshesOfOneTokenShareOneNewToken) {
  Configure("2h", "1d");
  Fixture f({JWTAuth()});
  std::string old = TokenExpiringIn(100s, 86400);
  // Hold the refresh of this old token open, as a slow signing would, so
  // that every request below overlaps it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<Result<std::string>()> slow = [&]() -> Result<std::string> {
    released.wait();
    return utils::NewJWT().CreateToken(utils::NewJWT().CreateClaims(User(888)));
  };
  // The leader's function waits on released, keeping the call in flight until the test lets it go.
  auto leader = std::async(std::launch::async, [&] {
    return global::KVZ_Concurrency_Control().Do<Result<std::string>>("JWT:" + old, slow).first;
  });
  while (global::KVZ_Concurrency_Control().InFlight() == 0) std::this_thread::yield();
  std::vector<std::future<Served>> reqs;
  for (int i = 0; i < 8; ++i)
    reqs.push_back(std::async(std::launch::async, [&] { return f.Do("POST", "/services/list/service", old); }));
  // Release the call only once every caller has joined it.
  for (int i = 0; i < 30000 && global::KVZ_Concurrency_Control().Waiters("JWT:" + old) < 8; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Up to 30 seconds of polling; all eight must be waiting, or the shared result would not be
  // checked for each of them.
  EXPECT_EQ(global::KVZ_Concurrency_Control().Waiters("JWT:" + old), 8u);
  release.set_value();
  std::string one = leader.get().value();
  for (auto& r : reqs) {
    auto s = r.get();
    EXPECT_TRUE(s.handler_ran);
    EXPECT_EQ(s.new_token, one);
  }
}

// What signing the old token's claims with the given expiry gives.
std::string SignedWithExpiry(const std::string& old, const std::string& expires_at) {
  auto claims = utils::NewJWT().ParseToken(old).value();
  claims.Registered.ExpiresAt = std::stoll(expires_at);
  return utils::NewJWT().CreateToken(claims).value();
}

// Repeated refreshes of one token (one thread remembers the last ones)
// answer exactly what a signing of that moment gives, whatever changed in
// between.
TEST(TokenCheck, RepeatedRefreshesAnswerWhatASigningGives) {
  // Three refreshes of one old token, then a longer configured life; each answer equals a signing
  // made at that moment.
  Configure("2h", "1d");
  Fixture f({JWTAuth()});
  std::string old = TokenExpiringIn(100s, 86400);
  for (int i = 0; i < 3; ++i) {
    auto s = f.Do("POST", "/services/list/service", old);
    ASSERT_FALSE(s.new_token.empty());
    EXPECT_EQ(s.new_token, SignedWithExpiry(old, s.new_expires_at));
    EXPECT_EQ(s.seen_expiry, std::stoull(s.new_expires_at));
  }
  // A longer life in the configuration: the next refresh carries it.
  Configure("3h", "1d");
  auto s = f.Do("POST", "/services/list/service", old);
  EXPECT_NEAR(std::stoll(s.new_expires_at), utils::UnixSecondsAfter(std::chrono::system_clock::now(), 3h), 2);
  EXPECT_EQ(s.new_token, SignedWithExpiry(old, s.new_expires_at));
  // Another old token of the same moment gets its own.
  std::string other = TokenExpiringIn(200s, 86400);
  auto o = f.Do("POST", "/services/list/service", other);
  // Different claims (expiry and UUID) give a different token, so an answer for one old token is
  // not served for another.
  EXPECT_NE(o.new_token, s.new_token);
  EXPECT_EQ(o.new_token, SignedWithExpiry(other, o.new_expires_at));
}

// An enforcer with no store, holding only the rules given; an empty list leaves it with none.
std::shared_ptr<utils::casbin::Enforcer> Rules(std::vector<std::vector<std::string>> rules) {
  auto e = std::make_shared<utils::casbin::Enforcer>(nullptr);
  if (!rules.empty()) {
    EXPECT_TRUE(e->AddPolicies(rules).ok());
  }
  return e;
}

// Needs a Redis server from KVZ_TEST_REDIS_ADDR; skips without one, or fails when
// KVZ_REQUIRE_SERVERS is 1.
TEST(TokenCheck, SingleLoginRevokesTheTokenRedisHeld) {
  const char* addr = std::getenv("KVZ_TEST_REDIS_ADDR");
  if (!addr || !*addr) {
    if (const char* req = std::getenv("KVZ_REQUIRE_SERVERS"); req && std::string(req) == "1")
      FAIL() << "redis test server required but not configured";
    GTEST_SKIP() << "redis test server not configured (scripts/test-servers.sh start)";
  }
  auto dir = std::filesystem::temp_directory_path() / ("kvz-single-login-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  orm::Options o;
  o.log.level = orm::LogLevel::Silent;
  auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir / "t.db").string(), o);
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_TRUE(db->AutoMigrate<model::system::JwtBlacklist>().ok());
  PutAlice(*db);
  global::SetDB(*db);
  global::SetRedis(std::make_shared<global::RedisClient>(addr, "", 0));
  global::NewBlackCache(std::chrono::hours(2));
  Configure("2h", "1d");
  // Single-login mode on: a refresh revokes whatever token Redis held for the user and stores the
  // new one there.
  global::ChangeConfig([](config::Server& s) { s.System.UseMultipoint = true; });

  Fixture f({JWTAuth()});
  std::string old = TokenExpiringIn(100s, 86400);  // user "alice"
  ASSERT_TRUE(system::JwtServiceApp.SetRedisJWT(old, "alice").ok());
  auto s = f.Do("POST", "/services/list/service", old);
  ASSERT_TRUE(s.handler_ran);
  ASSERT_FALSE(s.new_token.empty());
  EXPECT_EQ(system::JwtServiceApp.GetRedisJWT("alice").value(), s.new_token);
  // Once replaced, the old token is refused, and its text is the only blacklist row.
  ExpectRefusal(f.Do("POST", "/services/list/service", old), "您的帐户异地登陆或令牌失效");
  std::vector<model::system::JwtBlacklist> rows;
  ASSERT_TRUE(db->Model<model::system::JwtBlacklist>().Find(rows).ok());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Jwt, old);
  // The refreshed token still passes.
  EXPECT_TRUE(f.Do("POST", "/services/list/service", s.new_token).handler_ran);

  // Every refresh reads and writes Redis, also one that gives the same new
  // token as the refresh before it: a token another log-in stored meanwhile
  // is revoked, and the new token stored again.
  std::string current = TokenExpiringIn(100s, 86400);
  std::string first_login = Token(), second_login = Token();
  ASSERT_TRUE(system::JwtServiceApp.SetRedisJWT(first_login, "alice").ok());
  // This refresh finds first_login in Redis and revokes it.
  auto r1 = f.Do("POST", "/services/list/service", current);
  ASSERT_TRUE(r1.handler_ran);
  EXPECT_TRUE(system::JwtServiceApp.IsBlacklist(first_login));
  ASSERT_TRUE(system::JwtServiceApp.SetRedisJWT(second_login, "alice").ok());
  // The same token refreshed again yields the same signed text, yet Redis is still read:
  // second_login, stored meanwhile, is revoked and the new token stored again.
  auto r2 = f.Do("POST", "/services/list/service", current);
  ASSERT_TRUE(r2.handler_ran);
  EXPECT_EQ(r2.new_token, SignedWithExpiry(current, r2.new_expires_at));
  EXPECT_TRUE(system::JwtServiceApp.IsBlacklist(second_login));
  EXPECT_EQ(system::JwtServiceApp.GetRedisJWT("alice").value(), r2.new_token);
  rows.clear();
  ASSERT_TRUE(db->Model<model::system::JwtBlacklist>().Find(rows).ok());
  // One row each for old, first_login and second_login.
  EXPECT_EQ(rows.size(), 3u);

  // Globals reset so later tests see no Redis, no database and single-login off.
  global::ChangeConfig([](config::Server& c) { c.System.UseMultipoint = false; });
  global::SetRedis(nullptr);
  global::SetDB(orm::DB());
  db->Close();
  std::filesystem::remove_all(dir);
}

// Texts that differ from a token only where base64url decoding does not
// look (the padding and the spare low bits of the signature's last
// character) verify as that token.
std::vector<std::string> SameTokenOtherTexts(const std::string& token) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<std::string> out;
  const size_t last = token.size() - 1;
  const size_t v = alphabet.find(token[last]);
  // 32 signature bytes in 43 characters: the last one carries 2 spare bits.
  for (size_t spare = 0; spare < 4; ++spare) {
    std::string t = token;
    // Keeps the four high bits of the value and sets the low two to spare.
    t[last] = alphabet[(v & ~size_t{3}) | spare];
    if (t != token) out.push_back(t);
  }
  out.push_back(token + "=");
  return out;
}

// Whichever text is revoked, all five are refused, both from the cache and after a fresh cache is
// refilled from the stored rows by LoadAll.
TEST(TokenCheck, ARevokedTokenStaysRevokedInEveryTextThatVerifiesToIt) {
  auto dir = std::filesystem::temp_directory_path() / ("kvz-revoked-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  orm::Options o;
  o.log.level = orm::LogLevel::Silent;
  auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir / "t.db").string(), o);
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_TRUE(db->AutoMigrate<model::system::JwtBlacklist>().ok());
  PutAlice(*db);
  global::SetDB(*db);
  global::NewBlackCache(std::chrono::hours(2));
  Configure("2h", "0");
  Fixture f({JWTAuth()});

  // Revoked as issued (log-out), and revoked in an altered text (the
  // log-out request carried the copy): every text of either is refused.
  for (bool revoke_altered : {false, true}) {
    SCOPED_TRACE(revoke_altered ? "revoked in an altered text" : "revoked as issued");
    std::string token = Token();
    auto others = SameTokenOtherTexts(token);
    ASSERT_EQ(others.size(), 4u);
    // Each variant verifies, so only the blacklist can refuse it.
    for (const auto& t : others) ASSERT_TRUE(utils::NewJWT().ParseToken(t).ok()) << t;
    model::system::JwtBlacklist row;
    row.Jwt = revoke_altered ? others[0] : token;
    ASSERT_TRUE(system::JwtServiceApp.JsonInBlacklist(row).ok());
    std::vector<std::string> texts = others;
    texts.push_back(token);
    for (const auto& t : texts)
      ExpectRefusal(f.Do("POST", "/services/list/service", t), "您的帐户异地登陆或令牌失效");
    // After a restart the stored rows revoke them all again.
    global::NewBlackCache(std::chrono::hours(2));
    system::LoadAll();
    for (const auto& t : texts)
      ExpectRefusal(f.Do("POST", "/services/list/service", t), "您的帐户异地登陆或令牌失效");
    // The table keeps the text as it was revoked.
    model::system::JwtBlacklist stored;
    // The newest row by id holds the text exactly as revoked, not a normalised form.
    ASSERT_TRUE(db->Model<model::system::JwtBlacklist>().Order("id DESC").First(stored).ok());
    EXPECT_EQ(stored.Jwt, row.Jwt);
  }
  // Another token of the same user is not touched.
  EXPECT_TRUE(f.Do("POST", "/services/list/service", Token()).handler_ran);

  global::SetDB(orm::DB());
  db->Close();
  std::filesystem::remove_all(dir);
}

// CanonicalToken maps each variant back to the issued token and returns other texts unchanged.
TEST(JwtText, CanonicalTokenOnlyNormalisesTheSignatureSegment) {
  Configure("2h", "0");
  std::string token = Token();
  EXPECT_EQ(utils::CanonicalToken(token), token);
  for (const auto& t : SameTokenOtherTexts(token)) EXPECT_EQ(utils::CanonicalToken(t), token) << t;
  // Header and payload are signed as text: a change there is another text
  // (and fails the signature), never folded into the token.
  std::string header_changed = token;
  // Flips the low bit of the header's last character.
  header_changed[token.find('.') - 1] ^= 1;
  EXPECT_NE(utils::CanonicalToken(header_changed), token);
  // Texts that are not three parts, or whose last part is not base64url, come back as given.
  for (const char* text : {"", "a.b", "a.b.c.d", "a.b.!!", "127.0.0.1"})
    EXPECT_EQ(utils::CanonicalToken(text), text);
}

// With single-login on but no Redis client, the request still passes and a new token is still
// issued.
TEST(TokenCheck, SingleLoginWithoutRedisStillAdmits) {
  global::SetRedis(nullptr);
  Configure("2h", "1d");
  global::ChangeConfig([](config::Server& s) { s.System.UseMultipoint = true; });
  Fixture f({JWTAuth()});
  auto s = f.Do("POST", "/services/list/service", TokenExpiringIn(100s, 86400));
  EXPECT_TRUE(s.handler_ran);
  EXPECT_FALSE(s.new_token.empty());
  global::ChangeConfig([](config::Server& c) { c.System.UseMultipoint = false; });
}

// The policy is asked with the token's role, the path with the router prefix cut off, and the
// method; the rule /user/:id covers /user/7.
TEST(AccessPolicy, DecidesOnRolePathWithoutPrefixAndMethod) {
  system::SetCasbinForTest(Rules({{"888", "/services/list/service", "POST"}, {"888", "/user/:id", "GET"},
                                  {"9528", "x/a", "POST"}}));
  struct { const char* prefix; uint64_t role; const char* method; const char* path; bool allowed; } cases[] = {
      {"", 888, "POST", "/services/list/service", true},
      {"", 888, "GET", "/user/7", true},
      {"", 8881, "POST", "/services/list/service", false},
      {"/api", 888, "POST", "/api/services/list/service", true},
      {"/api", 888, "GET", "/api/user/7", true},
      // The prefix is cut as text: "/apix/a" becomes "x/a".
      {"/api", 9528, "POST", "/apix/a", true},
      {"/api", 888, "POST", "/apix/a", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.prefix) + " " + k.path);
    // A new configuration and Fixture per case, so each prefix applies to its own request.
    Configure("1h", "0", "", k.prefix);
    Fixture f({JWTAuth(), CasbinHandler()});
    auto s = f.Do(k.method, k.path, Token(k.role));
    if (k.allowed) {
      EXPECT_TRUE(s.handler_ran);
    } else {
      // A policy denial carries code 7, an empty data object and its message, without the reload
      // flag of a token refusal.
      EXPECT_FALSE(s.handler_ran);
      EXPECT_EQ(s.body["code"], 7);
      EXPECT_EQ(s.body["data"], nlohmann::json::object());
      EXPECT_EQ(s.body["msg"], "权限不足");
    }
  }
  system::SetCasbinForTest(nullptr);
}

// With prefix /x, the request /x/api/getApiList is checked as /api/getApiList: allowed by that
// rule, never by the rule holding the prefix.
TEST(AccessPolicy, RuleStoredWithThePrefixNeverMatches) {
  system::SetCasbinForTest(Rules({{"888", "/x/api/getApiList", "POST"}, {"888", "/api/getApiList", "POST"}}));
  Configure("1h", "0", "", "/x");
  Fixture f({JWTAuth(), CasbinHandler()});
  EXPECT_TRUE(f.Do("POST", "/x/api/getApiList", Token(888)).handler_ran);
  // The same Fixture sees the replaced enforcer, so the handler looks it up on each request.
  system::SetCasbinForTest(Rules({{"888", "/x/api/getApiList", "POST"}}));
  EXPECT_FALSE(f.Do("POST", "/x/api/getApiList", Token(888)).handler_ran);
  system::SetCasbinForTest(nullptr);
}

// Env develop admits a request no rule allows; the same Fixture then denies it under production,
// so Env is read per request.
TEST(AccessPolicy, DevelopModeSkipsTheCheck) {
  system::SetCasbinForTest(Rules({}));
  Configure("1h", "0", "develop");
  Fixture f({JWTAuth(), CasbinHandler()});
  EXPECT_TRUE(f.Do("POST", "/anything", Token(1)).handler_ran);
  Configure("1h", "0", "production");
  EXPECT_FALSE(f.Do("POST", "/anything", Token(1)).handler_ran);
  system::SetCasbinForTest(nullptr);
}

// CasbinHandler with no JWTAuth before it: no token denies, a valid X-Token lets it find the role,
// and a missing enforcer denies.
TEST(AccessPolicy, NoTokenOrNoEnforcerDenies) {
  Configure("1h", "0");
  system::SetCasbinForTest(Rules({{"888", "/a", "POST"}}));
  Fixture only_policy({CasbinHandler()});
  auto s = only_policy.Do("POST", "/a", "");
  EXPECT_FALSE(s.handler_ran);
  EXPECT_EQ(s.body["msg"], "权限不足");
  EXPECT_TRUE(only_policy.Do("POST", "/a", Token(888)).handler_ran);
  system::SetCasbinForTest(nullptr);  // and no database: no enforcer
  EXPECT_FALSE(only_policy.Do("POST", "/a", Token(888)).handler_ran);
}

}  // namespace
}  // namespace kvz::middleware
