/*
 * Checks the token helper against work done outside it: tokens are signed by hand with OpenSSL
 * HMAC and base64url, and payload text is compared with what nlohmann's ordered JSON writes. The
 * clock is fixed through At and the configuration through Section, so every expected expiry and
 * not-before second can be worked out exactly. The tests cover parsing and its refusal kinds,
 * claim creation, lenient decoding and the empty key. The last test drives the shared concurrency
 * control directly to show that overlapping refreshes of one old token are signed only once.
 */
#include "utils/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/jwt.h"
#include "global/concurrency.h"

namespace kvz::utils {
namespace {

using Clock = JWT::Clock;
using namespace std::chrono_literals;

// A token made elsewhere (an independent HMAC-SHA256 and base64url) with the
// key "test-key".
constexpr const char* kKnownToken =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJVVUlEIjoiNmJhN2I4MTAtOWRhZC0xMWQxLTgwYjQtMDBjMDRmZDQzMGM4IiwiSUQiOjcsIlVzZXJuYW1lIjoiYWRtaW4iLCJOaWNrTmFtZSI6"
    "Iui2hee6p-euoeeQhuWRmCIsIkF1dGhvcml0eUlkIjo4ODgsIkJ1ZmZlclRpbWUiOjg2NDAwLCJpc3MiOiJLVloiLCJhdWQiOlsiS1ZaIl0sImV4"
    "cCI6NDEwMjQ0NDgwMCwibmJmIjoxNzAwMDAwMDAwfQ."
    "1J2yN0AQ7zaQ589UhK-pTtn-Mi7xGH6lPpMvd6s8EUc";

// Unix seconds plus milliseconds, so a case such as At(noon, 700) can show that fractions of a
// second are floored away.
Clock::time_point At(int64_t sec, int64_t ms = 0) {
  return Clock::time_point(std::chrono::seconds(sec) + std::chrono::milliseconds(ms));
}

// Encodes the header and payload texts exactly as given and HMACs "header.payload" with the key.
// Tests can then build tokens with any header, any claims or any key, including ones CreateToken
// would never produce.
std::string Sign(std::string_view header, std::string_view payload, std::string_view key) {
  std::string input = Base64UrlEncode(header) + "." + Base64UrlEncode(payload);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC-SHA256 writes 32 bytes into out and sets len to that count.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), out, &len);
  return input + "." + Base64UrlEncode(std::string_view(reinterpret_cast<char*>(out), len));
}

// These must equal the base claims inside kKnownToken, because KnownTokenParses compares them with
// Base().
request::BaseClaims Admin() {
  request::BaseClaims b;
  b.UUID = Uuid::Parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8").value();
  b.ID = 7;
  b.Username = "admin";
  b.NickName = "超级管理员";
  b.AuthorityId = 888;
  return b;
}

// Only the two durations vary between tests; the key and issuer match those of kKnownToken.
config::JWT Section(std::string expires, std::string buffer) {
  config::JWT j;
  j.SigningKey = "test-key";
  j.ExpiresTime = std::move(expires);
  j.BufferTime = std::move(buffer);
  j.Issuer = "KVZ";
  return j;
}

TEST(JWT, KnownTokenParses) {
  // 1800000000 lies between the token's nbf 1700000000 and its exp 4102444800, both asserted
  // below.
  auto c = JWT("test-key").ParseToken(kKnownToken, At(1800000000));
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->Base(), Admin());
  EXPECT_EQ(c->BufferTime, 86400);
  EXPECT_EQ(c->Registered.Audience, std::vector<std::string>{"KVZ"});
  EXPECT_EQ(c->Registered.ExpiresAt, 4102444800);
  EXPECT_EQ(c->Registered.NotBefore, 1700000000);
}

// A token verified once is known to its thread, but only for the same key,
// and the clock is consulted again on every parse.
TEST(JWT, AVerifiedTokenIsRecheckedAgainstKeyAndClock) {
  ASSERT_TRUE(JWT("test-key").ParseToken(kKnownToken, At(1800000000)).ok());
  auto again = JWT("test-key").ParseToken(kKnownToken, At(1800000000));
  ASSERT_TRUE(again.ok());
  auto other_key = JWT("other-key").ParseToken(kKnownToken, At(1800000000));
  ASSERT_FALSE(other_key.ok());
  EXPECT_EQ(other_key.error().text(), "Couldn't handle this token:");
  // 4200000000 is past exp 4102444800, and 1000000000 is before nbf 1700000000. A remembered
  // success therefore must not skip the time checks.
  auto late = JWT("test-key").ParseToken(kKnownToken, At(4200000000));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "Token is expired");
  auto early = JWT("test-key").ParseToken(kKnownToken, At(1000000000));
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().text(), "Token not active yet");
}

// The payload text is the one the JSON library writes for the same
// members, whatever the names hold.
TEST(JWT, PayloadTextMatchesTheJsonLibrary) {
  // Builds the expected text in the member order the encoder must keep. Empty registered claims
  // are left out, and the text is dumped compact, with invalid UTF-8 replaced rather than thrown
  // on.
  auto reference = [](const request::CustomClaims& c) {
    nlohmann::ordered_json j;
    j["UUID"] = c.UUID.String();
    j["ID"] = c.ID;
    j["Username"] = c.Username;
    j["NickName"] = c.NickName;
    j["AuthorityId"] = c.AuthorityId;
    j["BufferTime"] = c.BufferTime;
    const auto& r = c.Registered;
    if (!r.Issuer.empty()) j["iss"] = r.Issuer;
    if (!r.Subject.empty()) j["sub"] = r.Subject;
    if (!r.Audience.empty()) j["aud"] = r.Audience;
    if (r.ExpiresAt) j["exp"] = *r.ExpiresAt;
    if (r.NotBefore) j["nbf"] = *r.NotBefore;
    if (r.IssuedAt) j["iat"] = *r.IssuedAt;
    if (!r.ID.empty()) j["jti"] = r.ID;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The names cover quotes, backslashes, control characters, invalid UTF-8, the empty text, DEL
  // and HTML characters. Escaping must match the library byte for byte.
  const char* names[] = {"admin", "超级管理员", "quo\"te\\back", "tab\tline\n\x01", "bad\xff\xfeutf8", "",
                         "\x7f del", "<script>&"};
  for (const char* n : names) {
    request::CustomClaims c;
    c.Username = n;
    c.NickName = std::string(n) + "x";
    // The largest unsigned 64-bit ID and the negative BufferTime and NotBefore test number writing
    // at the extremes.
    c.ID = 18446744073709551615ull;
    c.AuthorityId = 888;
    c.BufferTime = -5;
    c.Registered.Issuer = n;
    c.Registered.Audience = {"KVZ", n};
    c.Registered.ExpiresAt = 4102444800;
    c.Registered.NotBefore = -1;
    EXPECT_EQ(EncodeClaims(c), reference(c)) << n;
    // The second pass clears the first set of registered claims and fills the others, so each
    // optional claim is checked both present and absent.
    c.Registered = {};
    c.Registered.Subject = n;
    c.Registered.IssuedAt = 0;
    c.Registered.ID = n;
    EXPECT_EQ(EncodeClaims(c), reference(c)) << n;
  }
}

TEST(JWT, CreateClaimsUsesWholeSeconds) {
  // 12:00:00.700 with "1h": exp 13:00:00, nbf 12:00:00.
  int64_t noon = 1700049600;
  // Worked example: 1700049600 + 3600 = 1700053200 for exp. The .700 drops from nbf, giving
  // 1700049600.
  auto c = JWT::CreateClaims(Admin(), Section("1h", "1d"), At(noon, 700));
  EXPECT_EQ(c.Registered.ExpiresAt, noon + 3600);
  EXPECT_EQ(c.Registered.NotBefore, noon);
  EXPECT_EQ(c.BufferTime, 86400);
  EXPECT_EQ(c.Registered.Issuer, "KVZ");
  EXPECT_EQ(c.Registered.Audience, std::vector<std::string>{"KVZ"});
  EXPECT_FALSE(c.Registered.IssuedAt);
  EXPECT_TRUE(c.Registered.Subject.empty() && c.Registered.ID.empty());
  // Exactly on a second, nbf falls one second back (now minus 1 µs).
  EXPECT_EQ(JWT::CreateClaims(Admin(), Section("1h", "90m"), At(noon)).Registered.NotBefore, noon - 1);
  // "90m" counts as minutes: 90 × 60 = 5400 seconds.
  EXPECT_EQ(JWT::CreateClaims(Admin(), Section("1h", "90m"), At(noon)).BufferTime, 5400);
  // Texts that do not parse count as zero.
  auto bad = JWT::CreateClaims(Admin(), Section("", "nonsense"), At(noon, 700));
  EXPECT_EQ(bad.BufferTime, 0);
  // The empty expiry counts as zero, so exp is floor(now), which is noon itself.
  EXPECT_EQ(bad.Registered.ExpiresAt, noon);
}

TEST(JWT, TokenFormAndRoundTrip) {
  // At 1700000000.5 with "7d", exp is 1700000000 + 604800 = 1700604800, and nbf is floor(now − 1
  // µs) = 1700000000.
  auto claims = JWT::CreateClaims(Admin(), Section("7d", "1d"), At(1700000000, 500));
  auto tok = JWT("test-key").CreateToken(claims);
  ASSERT_TRUE(tok.ok());
  auto d1 = tok->find('.'), d2 = tok->rfind('.');
  EXPECT_EQ(Base64UrlDecode(tok->substr(0, d1)).value(), R"({"alg":"HS256","typ":"JWT"})");
  EXPECT_EQ(Base64UrlDecode(tok->substr(d1 + 1, d2 - d1 - 1)).value(),
            R"({"UUID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","ID":7,"Username":"admin","NickName":"超级管理员",)"
            R"("AuthorityId":888,"BufferTime":86400,"iss":"KVZ","aud":["KVZ"],"exp":1700604800,"nbf":1700000000})");
  // base64url without padding leaves no '=' anywhere in the token.
  EXPECT_EQ(tok->find('='), std::string::npos);
  // 1700000001 is after nbf 1700000000 and before exp, so the round trip must succeed.
  auto back = JWT("test-key").ParseToken(*tok, At(1700000001));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), claims);
}

TEST(JWT, ParseRefusals) {
  const std::string key = "test-key";
  const std::string hs = R"({"alg":"HS256","typ":"JWT"})";
  const int64_t now = 1800000000;
  // The claims every case shares, with an optional suffix of extra members spliced in before the
  // closing brace.
  auto payload = [](const std::string& extra) {
    return R"({"UUID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","ID":1,"Username":"u","AuthorityId":9)" + extra + "}";
  };
  std::string good = Sign(hs, payload(R"(,"exp":1800000100,"nbf":1799999000)"), key);
  // Keeps the leading dot, so the signature can be appended to some other header.payload to make a
  // tampered token.
  std::string good_sig = good.substr(good.rfind('.'));
  struct Case {
    const char* name;
    std::string token;
    const char* kind;  // nullptr: accepted
  };
  // Some rows fix the order of checks. "expired and wrong key" reports expired before the
  // signature is judged. exp equal to now already counts as expired. A future iat gives invalid,
  // not not-yet-valid.
  const Case cases[] = {
      {"valid", good, nullptr},
      {"no dots", "abc", kTokenMalformed},
      {"one dot", "abc.def", kTokenMalformed},
      {"three dots", good + ".x", kTokenMalformed},
      {"empty", "", kTokenMalformed},
      {"payload not JSON", Base64UrlEncode(hs) + "." + Base64UrlEncode("not json") + good_sig, kTokenMalformed},
      {"header not JSON", Base64UrlEncode("{") + "." + Base64UrlEncode(payload("")) + good_sig, kTokenMalformed},
      {"bad base64", "e$$." + Base64UrlEncode(payload("")) + good_sig, kTokenMalformed},
      {"claim of the wrong type", Sign(hs, R"({"ID":"seven"})", key), kTokenMalformed},
      {"negative id", Sign(hs, R"({"ID":-1})", key), kTokenMalformed},
      {"bad uuid", Sign(hs, R"({"UUID":"nope"})", key), kTokenMalformed},
      {"expired", Sign(hs, payload(R"(,"exp":1799999999)"), key), kTokenExpired},
      {"expires this second", Sign(hs, payload(R"(,"exp":1800000000)"), key), kTokenExpired},
      {"expired and wrong key", Sign(hs, payload(R"(,"exp":1700000000)"), "other"), kTokenExpired},
      {"not yet valid", Sign(hs, payload(R"(,"nbf":1800000001)"), key), kTokenNotValidYet},
      {"issued in the future", Sign(hs, payload(R"(,"iat":1800000100)"), key), kTokenInvalid},
      {"other key", Sign(hs, payload(R"(,"exp":1800000100)"), "other"), kTokenInvalid},
      {"tampered payload", Base64UrlEncode(hs) + "." + Base64UrlEncode(payload(R"(,"AuthorityId":888)")) + good_sig,
       kTokenInvalid},
      {"bad signature text", good.substr(0, good.rfind('.')) + ".$$$", kTokenInvalid},
      {"alg none", Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + Base64UrlEncode(payload("")) + ".",
       kTokenInvalid},
      {"alg HS512", Sign(R"({"alg":"HS512","typ":"JWT"})", payload(""), key), kTokenInvalid},
      {"alg missing", Sign(R"({"typ":"JWT"})", payload(""), key), kTokenInvalid},
  };
  for (const auto& c : cases) {
    // A fresh helper at now = 1800000000 for every case, as callers of NewJWT do.
    auto r = JWT(key).ParseToken(c.token, At(now));
    if (!c.kind) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error().text());
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    // Cases compare kinds; the four fixed texts are checked once below.
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
  }
  EXPECT_EQ(TokenExpired().text(), "Token is expired");
  EXPECT_EQ(TokenNotValidYet().text(), "Token not active yet");
  EXPECT_EQ(TokenMalformed().text(), "That's not even a token");
  EXPECT_EQ(TokenInvalid().text(), "Couldn't handle this token:");
}

TEST(JWT, DecodingFollowsThePeersRules) {
  // Keys match exactly, else ignoring case; unknown keys are ignored; null
  // leaves the zero value; aud may be one text.
  auto c = DecodeClaims(R"({"username":"x","authorityid":5,"Extra":1,"NickName":null,"aud":"KVZ","exp":12.9})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->Username, "x");
  EXPECT_EQ(c->AuthorityId, 5u);
  EXPECT_EQ(c->Registered.Audience, std::vector<std::string>{"KVZ"});
  EXPECT_EQ(c->Registered.ExpiresAt, 12);
  // A top-level array is no claims object.
  EXPECT_FALSE(DecodeClaims("[]").ok());
  EXPECT_FALSE(DecodeClaims(R"({"ID":1.5})").ok());
  EXPECT_FALSE(DecodeClaims(R"({"aud":[1]})").ok());
}

TEST(JWT, EmptyKeyNeitherSignsNorAccepts) {
  // Claims can still be created without a key; only signing is refused.
  auto claims = JWT::CreateClaims(Admin(), Section("1h", "0"), Clock::now());
  EXPECT_FALSE(JWT("").CreateToken(claims).ok());
  // Even a token whose HMAC was made with the empty key is refused.
  std::string forged = Sign(R"({"alg":"HS256","typ":"JWT"})", R"({"ID":1})", "");
  auto r = JWT("").ParseToken(forged);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), kTokenInvalid);
}

TEST(JWT, RefreshOfOneOldTokenSignsOnceForOverlappingCallers) {
  JWT j("test-key");
  const std::string old = "old-token-text";
  // Hold the refresh of this old token open, as a slow signing would.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks until release, then returns a fixed text so the joined callers' results can be
  // recognised.
  std::function<Result<std::string>()> slow = [&]() -> Result<std::string> {
    released.wait();
    return std::string("the-one-new-token");
  };
  auto leader = std::async(std::launch::async, [&] {
    // Registers "JWT:" + old in the shared concurrency control, the key the Waiters checks show
    // CreateTokenByOldToken uses.
    return global::KVZ_Concurrency_Control().Do<Result<std::string>>("JWT:" + old, slow).first;
  });
  while (global::KVZ_Concurrency_Control().InFlight() == 0) std::this_thread::yield();
  auto claims = JWT::CreateClaims(Admin(), Section("1h", "1d"), Clock::now());
  std::vector<std::future<Result<std::string>>> callers;
  for (int i = 0; i < 6; ++i)
    callers.push_back(std::async(std::launch::async, [&] { return j.CreateTokenByOldToken(old, claims); }));
  // Another old token is not held up by this one.
  auto other = j.CreateTokenByOldToken("another-old-token", claims);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other.value(), "the-one-new-token");
  // Release the call only once every caller has joined it.
  for (int i = 0; i < 30000 && global::KVZ_Concurrency_Control().Waiters("JWT:" + old) < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(global::KVZ_Concurrency_Control().Waiters("JWT:" + old), 6u);
  release.set_value();
  EXPECT_EQ(leader.get().value(), "the-one-new-token");
  // Every joined caller gets the leader's one result, not a token of its own.
  for (auto& f : callers) EXPECT_EQ(f.get().value(), "the-one-new-token");
  // Once finished, a later refresh signs anew.
  auto later = j.CreateTokenByOldToken(old, claims);
  ASSERT_TRUE(later.ok());
  // A real token that parses shows the finished call was not reused.
  EXPECT_TRUE(j.ParseToken(later.value()).ok());
}

}  // namespace
}  // namespace kvz::utils
