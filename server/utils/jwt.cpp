/*
 * Signs and checks HS256 JSON Web Tokens carrying CustomClaims. CreateClaims fills the claims from
 * the JWT config and a clock, and CreateToken base64url-encodes a fixed header and the
 * EncodeClaims text, then appends their HMAC-SHA256 under key_. ParseToken splits a token at its
 * two dots, decodes it with DecodeClaims, accepts only alg HS256, compares signatures in constant
 * time and then checks exp, nbf and iat. Each thread keeps an HMAC context and a 16-entry cache of
 * tokens whose signature passed, keyed by signing key and token text, so a repeated token only has
 * its times checked.
 */
#include "utils/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <array>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "global/concurrency.h"
#include "global/config.h"
#include "global/log.h"
#include "utils/duration.h"

namespace kvz::utils {

using nlohmann::json;
using request::CustomClaims;

// Each error carries its own code, so callers can tell an expired or not-yet-valid token from a
// malformed or invalid one.
Error TokenExpired() { return Error("Token is expired", kTokenExpired); }
Error TokenNotValidYet() { return Error("Token not active yet", kTokenNotValidYet); }
Error TokenMalformed() { return Error("That's not even a token", kTokenMalformed); }
Error TokenInvalid() { return Error("Couldn't handle this token:", kTokenInvalid); }

// ---- base64url ----

std::string Base64UrlEncode(std::string_view in) {
  // The URL-safe alphabet: '-' and '_' stand where standard base64 has '+' and '/'.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[k])); };
  // Three bytes become four characters: "abc" is 0x616263, whose 6-bit groups 24, 22, 9, 35 give
  // "YWJj".
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and two give three, with no '=' padding: "a" gives
  // "YQ".
  if (in.size() - i == 1) {
    uint32_t v = byte(i) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
  } else if (in.size() - i == 2) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

Result<std::string> Base64UrlDecode(std::string_view in) {
  // Tolerate correct padding; the compact form itself has none.
  if (!in.empty() && in.size() % 4 == 0) {
    // At most two '=' come off, and only from a length that is a multiple of four; any other '='
    // then fails as an illegal character.
    size_t pad = 0;
    while (pad < 2 && !in.empty() && in.back() == '=') {
      in.remove_suffix(1);
      ++pad;
    }
  }
  // A length of 4n+1 leaves six bits, too few for a byte; lengths 4n+2 and 4n+3 leave two or four
  // bits that are dropped unchecked, so several texts decode to the same bytes.
  if (in.size() % 4 == 1) return Error("illegal base64 data: bad length");
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '-') v = 62;
    else if (ch == '_') v = 63;
    else return Error("illegal base64 data");
    // acc may wrap as it shifts; only its lowest bits + 8 bits are ever read, so the lost high
    // bits never matter.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  return out;
}

// ---- payload codec ----

namespace {

// A JSON string as the JSON library writes it (invalid UTF-8 replaced):
// plain printable ASCII, by far the usual case, is copied as it is.
void AppendJsonString(std::string& out, std::string_view v) {
  // The fast path needs no escaping: no control byte, no byte of 0x80 or above, no quote and no
  // backslash.
  bool plain = true;
  for (char ch : v) {
    auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u >= 0x80 || ch == '"' || ch == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out.append(v);
    out += '"';
    return;
  }
  // Anything else goes through the library with ensure_ascii off, so valid UTF-8 stays as it is
  // and invalid bytes are replaced.
  out += json(std::string(v)).dump(-1, ' ', false, json::error_handler_t::replace);
}

void AppendMember(std::string& out, std::string_view key) {
  // A comma goes before every member but the first, which relies on out holding just "{" until
  // then.
  if (out.size() > 1) out += ',';
  out += '"';
  out.append(key);
  out += "\":";
}

}  // namespace

// Written member by member (the token refresh signs one for nearly every
// request of a user near expiry); the text is what the JSON library would
// write for the same members in the same order.
std::string EncodeClaims(const CustomClaims& c) {
  std::string out;
  out.reserve(256);
  out += '{';
  AppendMember(out, "UUID");
  AppendJsonString(out, c.UUID.String());
  AppendMember(out, "ID");
  out += std::to_string(c.ID);
  AppendMember(out, "Username");
  AppendJsonString(out, c.Username);
  AppendMember(out, "NickName");
  AppendJsonString(out, c.NickName);
  AppendMember(out, "AuthorityId");
  out += std::to_string(c.AuthorityId);
  AppendMember(out, "BufferTime");
  out += std::to_string(c.BufferTime);
  const auto& r = c.Registered;
  // The registered claims follow in a fixed order and are left out when empty or unset, so a
  // default Registered adds nothing.
  if (!r.Issuer.empty()) {
    AppendMember(out, "iss");
    AppendJsonString(out, r.Issuer);
  }
  if (!r.Subject.empty()) {
    AppendMember(out, "sub");
    AppendJsonString(out, r.Subject);
  }
  // aud is always written as an array, even with one member.
  if (!r.Audience.empty()) {
    AppendMember(out, "aud");
    out += '[';
    for (size_t i = 0; i < r.Audience.size(); ++i) {
      if (i) out += ',';
      AppendJsonString(out, r.Audience[i]);
    }
    out += ']';
  }
  if (r.ExpiresAt) {
    AppendMember(out, "exp");
    out += std::to_string(*r.ExpiresAt);
  }
  if (r.NotBefore) {
    AppendMember(out, "nbf");
    out += std::to_string(*r.NotBefore);
  }
  if (r.IssuedAt) {
    AppendMember(out, "iat");
    out += std::to_string(*r.IssuedAt);
  }
  if (!r.ID.empty()) {
    AppendMember(out, "jti");
    AppendJsonString(out, r.ID);
  }
  out += '}';
  return out;
}

namespace {

// Folds ASCII letters only; every other byte must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

enum class Member { UUID, ID, Username, NickName, AuthorityId, BufferTime, Iss, Sub, Aud, Exp, Nbf, Iat, Jti, None };

constexpr std::pair<const char*, Member> kMembers[] = {
    {"UUID", Member::UUID},         {"ID", Member::ID},
    {"Username", Member::Username}, {"NickName", Member::NickName},
    {"AuthorityId", Member::AuthorityId}, {"BufferTime", Member::BufferTime},
    {"iss", Member::Iss}, {"sub", Member::Sub}, {"aud", Member::Aud}, {"exp", Member::Exp},
    {"nbf", Member::Nbf}, {"iat", Member::Iat}, {"jti", Member::Jti},
};

// An exact match wins first; otherwise case is ignored, so "uuid" finds UUID and "EXP" finds exp.
// Two members that fold to the same claim both land in it, the later one in the object's key order
// winning.
Member FindMember(std::string_view key) {
  for (const auto& [name, m] : kMembers)
    if (key == name) return m;
  for (const auto& [name, m] : kMembers)
    if (EqualFold(key, name)) return m;
  return Member::None;
}

Status ReadString(const json& v, std::string& out, const char* name) {
  if (!v.is_string()) return Error(std::string("claim ") + name + " is not a string");
  out = v.get<std::string>();
  return Ok();
}

// The library marks non-negative integers as unsigned, so 5 is taken while -1 and 5.0 are refused.
Status ReadUnsigned(const json& v, uint64_t& out, const char* name) {
  if (!v.is_number_unsigned()) return Error(std::string("claim ") + name + " is not an unsigned integer");
  out = v.get<uint64_t>();
  return Ok();
}

// Whole seconds; fractions are cut towards the past.
Status ReadNumericDate(const json& v, std::optional<int64_t>& out, const char* name) {
  // Unsigned values above INT64_MAX are refused; floats are floored, 1.7 giving 1 and -0.5 giving
  // -1, and the float bounds sit just inside the int64 range, with NaN failing both comparisons.
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return Error(std::string("claim ") + name + " is out of range");
    out = v.get<int64_t>();
    return Ok();
  }
  if (v.is_number_float()) {
    double f = std::floor(v.get<double>());
    if (!(f > -9.2e18 && f < 9.2e18)) return Error(std::string("claim ") + name + " is out of range");
    out = static_cast<int64_t>(f);
    return Ok();
  }
  return Error(std::string("claim ") + name + " is not a number");
}

}  // namespace

Result<CustomClaims> DecodeClaims(std::string_view text) {
  // Parsed without exceptions: bad JSON comes back as a discarded value.
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("claims are not a JSON object");
  CustomClaims c;
  auto& r = c.Registered;
  for (const auto& [key, v] : j.items()) {
    if (v.is_null()) continue;  // null leaves the zero value
    Status st = Ok();
    switch (FindMember(key)) {
      case Member::UUID: {
        // The UUID text must parse; its own error is returned as it is.
        if (!v.is_string()) return Error("claim UUID is not a string");
        auto u = Uuid::Parse(v.get<std::string>());
        if (!u) return u.error();
        c.UUID = u.value();
        break;
      }
      case Member::ID: st = ReadUnsigned(v, c.ID, "ID"); break;
      case Member::Username: st = ReadString(v, c.Username, "Username"); break;
      case Member::NickName: st = ReadString(v, c.NickName, "NickName"); break;
      case Member::AuthorityId: st = ReadUnsigned(v, c.AuthorityId, "AuthorityId"); break;
      case Member::BufferTime:
        // Unlike ID, BufferTime may be negative, but it must be an integer that fits in int64.
        if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
          return Error("claim BufferTime is not an integer");
        c.BufferTime = v.get<int64_t>();
        break;
      case Member::Iss: st = ReadString(v, r.Issuer, "iss"); break;
      case Member::Sub: st = ReadString(v, r.Subject, "sub"); break;
      case Member::Jti: st = ReadString(v, r.ID, "jti"); break;
      case Member::Aud:
        // A single text and a list both end up as a list: "a" gives ["a"].
        r.Audience.clear();
        if (v.is_string()) {
          r.Audience.push_back(v.get<std::string>());
        } else if (v.is_array()) {
          for (const auto& e : v) {
            if (!e.is_string()) return Error("claim aud holds a non-text member");
            r.Audience.push_back(e.get<std::string>());
          }
        } else {
          return Error("claim aud is neither a text nor a list");
        }
        break;
      case Member::Exp: st = ReadNumericDate(v, r.ExpiresAt, "exp"); break;
      case Member::Nbf: st = ReadNumericDate(v, r.NotBefore, "nbf"); break;
      case Member::Iat: st = ReadNumericDate(v, r.IssuedAt, "iat"); break;
      case Member::None: break;  // unknown members are ignored
    }
    // The first bad member ends decoding; members after it are not read.
    if (!st) return st.error();
  }
  return c;
}

// ---- signing ----

namespace {

// Fixed text, so every token signed here starts with the same first segment.
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// The one-shot HMAC() looks the algorithms up in the provider store on
// every call, under a lock all threads share; every request with a token
// signs or checks once. The algorithm is looked up once, and each thread
// keeps a context that only takes the key anew.
std::string HmacSha256(std::string_view key, std::string_view data) {
  // Fetched once and kept; a failed fetch leaves it null, and every call then takes the one-shot
  // fallback below.
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  struct Ctx {
    EVP_MAC_CTX* ctx = nullptr;
    ~Ctx() { EVP_MAC_CTX_free(ctx); }
  };
  // One context per thread, so no lock is taken; Ctx frees it when the thread ends.
  thread_local Ctx t;
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  bool ok = mac != nullptr;
  // The digest is set once per context; if that fails the context is freed and nulled, so the next
  // call tries again and this one falls back.
  if (ok && !t.ctx) {
    t.ctx = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    ok = t.ctx && EVP_MAC_CTX_set_params(t.ctx, params) == 1;
    if (!ok) {
      EVP_MAC_CTX_free(t.ctx);
      t.ctx = nullptr;
    }
  }
  // An empty key is refused before signing or checking (see ParseToken),
  // but HMAC itself would take one: a byte that is never read stands in.
  static const unsigned char kNone = 0;
  const auto* k = key.empty() ? &kNone : reinterpret_cast<const unsigned char*>(key.data());
  // Passing the key to EVP_MAC_init re-keys the context on every call while keeping its digest, so
  // one context serves any key.
  ok = ok && EVP_MAC_init(t.ctx, k, key.size(), nullptr) == 1 &&
       EVP_MAC_update(t.ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
       EVP_MAC_final(t.ctx, out, &len, sizeof out) == 1;
  // Any failed step, including a missing algorithm or context, falls back to the one-shot HMAC()
  // with the same key and data.
  if (!ok) {
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &n);
    len = n;
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

// Floors towards the past, so half a second before the epoch gives -1, not 0.
int64_t FloorSeconds(JWT::Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// Without overflowing for very long durations.
int64_t UnixSecondsAfter(JWT::Clock::time_point t, std::chrono::nanoseconds d) {
  __int128 ns = static_cast<__int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()) +
                d.count();
  // Division truncates towards zero, so a negative remainder takes one more second off: -1 ns
  // gives -1 s. The result saturates at the int64 bounds instead of wrapping.
  __int128 sec = ns / 1000000000;
  if (ns % 1000000000 < 0) --sec;
  if (sec > INT64_MAX) return INT64_MAX;
  if (sec < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(sec);
}

namespace {

std::chrono::nanoseconds DurationOrZero(const std::string& text) {
  auto d = ParseDuration(text);
  return d ? d.value() : std::chrono::nanoseconds::zero();
}

}  // namespace

CustomClaims JWT::CreateClaims(const request::BaseClaims& base, const config::JWT& jwt,
                               Clock::time_point now) {
  CustomClaims c;
  c.Base() = base;
  c.BufferTime = std::chrono::duration_cast<std::chrono::seconds>(DurationOrZero(jwt.BufferTime)).count();
  c.Registered.Audience = {"KVZ"};
  // One microsecond before now, floored: a now of exactly 100 s gives 99, and 100.5 s gives 100.
  c.Registered.NotBefore = FloorSeconds(now - std::chrono::microseconds(1));
  // A zero or unreadable ExpiresTime makes exp equal to floor(now), so the token already counts as
  // expired; a huge one saturates at INT64_MAX.
  c.Registered.ExpiresAt = UnixSecondsAfter(now, DurationOrZero(jwt.ExpiresTime));
  c.Registered.Issuer = jwt.Issuer;
  return c;
}

CustomClaims JWT::CreateClaims(const request::BaseClaims& base) const {
  // Takes the current config on each call, together with the current clock.
  auto cfg = global::KVZ_CONFIG();
  return CreateClaims(base, cfg->JWT, Clock::now());
}

Result<std::string> JWT::CreateToken(const CustomClaims& claims) const {
  // An empty key is refused here just as ParseToken refuses it, so no token is ever signed with
  // it.
  if (key_.empty())
    return Error("jwt.signing-key is empty: no token can be signed until it is set");
  std::string signing_input = Base64UrlEncode(kHeader);
  signing_input += '.';
  signing_input += Base64UrlEncode(EncodeClaims(claims));
  std::string sig = HmacSha256(key_, signing_input);
  signing_input += '.';
  signing_input += Base64UrlEncode(sig);
  return signing_input;
}

Result<std::string> JWT::CreateTokenByOldToken(const std::string& old_token, const CustomClaims& claims,
                                               bool* signed_here) const {
  bool ran = false;
  // ran is set only when Do invokes this lambda; signed_here, when not null, reports whether it
  // did.
  std::function<Result<std::string>()> sign = [&] {
    ran = true;
    return CreateToken(claims);
  };
  auto result = global::KVZ_Concurrency_Control().Do<Result<std::string>>("JWT:" + old_token, sign).first;
  if (signed_here) *signed_here = ran;
  return result;
}

Result<CustomClaims> JWT::ParseToken(std::string_view token) const {
  return ParseToken(token, Clock::now());
}

namespace {

// The tokens a thread verified lately, with their claims: a browser sends
// the same token with every request, and its form, algorithm and signature
// checks give the same answer each time for the same key. Only the checks
// against the clock are made again.
struct VerifiedTokens {
  struct Entry {
    std::string key;
    std::string token;
    CustomClaims claims;
  };
  // Sixteen slots reused round-robin: the seventeenth token added replaces the first.
  static constexpr size_t kSize = 16;
  std::array<Entry, kSize> entries;
  size_t next = 0;

  // A linear scan; the size test rejects most tokens before the text is compared, and the key must
  // match too, so a changed signing key never reuses an entry.
  const CustomClaims* Find(const std::string& key, std::string_view token) const {
    for (const auto& e : entries)
      if (e.token.size() == token.size() && e.token == token && e.key == key) return &e.claims;
    return nullptr;
  }
  void Add(const std::string& key, std::string_view token, const CustomClaims& claims) {
    Entry& e = entries[next];
    next = (next + 1) % kSize;
    e.key = key;
    e.token.assign(token);
    e.claims = claims;
  }
};

// thread_local, so the cache needs no lock and each thread learns tokens on its own.
VerifiedTokens& Verified() {
  thread_local VerifiedTokens v;
  return v;
}

// The checks against the clock, in the order the errors are reported.
Status CheckTimes(const CustomClaims& claims, bool signature_ok, int64_t now_sec) {
  const auto& r = claims.Registered;
  // The claims are whole seconds, so "now < t" is "floor(now) < t".
  if (r.ExpiresAt && !(now_sec < *r.ExpiresAt)) return TokenExpired();
  if (r.NotBefore && now_sec < *r.NotBefore) return TokenNotValidYet();
  // Time errors come first: an expired token with a bad signature reports expired, and a future
  // iat reports invalid only once the signature has passed.
  if (!signature_ok) return TokenInvalid();
  if (r.IssuedAt && now_sec < *r.IssuedAt) return TokenInvalid();
  return Ok();
}

}  // namespace

Result<CustomClaims> JWT::ParseToken(std::string_view token, Clock::time_point now) const {
  // Without a key every signature would be forgeable: accept nothing.
  if (key_.empty()) return TokenInvalid();
  // A cached hit skips splitting, decoding and the signature, and only has its times checked
  // again; the stored claims are copied out.
  if (const CustomClaims* known = Verified().Find(key_, token)) {
    if (auto st = CheckTimes(*known, true, FloorSeconds(now)); !st.ok()) return st.error();
    return *known;
  }

  // Exactly two dots are required: "a.b.c" splits, while "a.b" and "a.b.c.d" are malformed.
  size_t d1 = token.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
    return TokenMalformed();
  std::string_view h64 = token.substr(0, d1);
  std::string_view p64 = token.substr(d1 + 1, d2 - d1 - 1);
  std::string_view s64 = token.substr(d2 + 1);

  auto header_text = Base64UrlDecode(h64);
  if (!header_text) return TokenMalformed();
  json header = json::parse(header_text.value(), nullptr, false);
  if (header.is_discarded() || !header.is_object()) return TokenMalformed();
  auto payload_text = Base64UrlDecode(p64);
  if (!payload_text) return TokenMalformed();
  auto claims = DecodeClaims(payload_text.value());
  // Any claim of the wrong type makes the whole token malformed, before the algorithm is even
  // read.
  if (!claims) return TokenMalformed();

  // Only the one algorithm this system signs with is accepted; "none" and
  // every other algorithm named by the sender are refused outright.
  auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string() || alg->get<std::string>() != "HS256")
    return TokenInvalid();

  bool signature_ok = false;
  // A signature that does not decode leaves signature_ok false; CRYPTO_memcmp compares in constant
  // time after a plain length check.
  if (auto sig = Base64UrlDecode(s64)) {
    // The signed text is taken from the token as received, up to but not including the second dot.
    std::string signing_input(token.substr(0, d2));
    std::string want = HmacSha256(key_, signing_input);
    signature_ok = sig->size() == want.size() && CRYPTO_memcmp(sig->data(), want.data(), want.size()) == 0;
  }

  // Cached once the signature passes but before the time checks, so a valid but expired token is
  // stored too and later only rechecked against the clock.
  if (signature_ok) Verified().Add(key_, token, claims.value());
  if (auto st = CheckTimes(claims.value(), signature_ok, FloorSeconds(now)); !st.ok()) return st.error();
  return std::move(claims).value();
}

// Re-encodes only the signature segment, so signatures that decode to the same bytes, padded or
// with different unused trailing bits, give one text; anything that does not split or decode is
// returned unchanged.
std::string CanonicalToken(std::string_view token) {
  size_t d1 = token.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) return std::string(token);
  auto sig = Base64UrlDecode(token.substr(d2 + 1));
  if (!sig) return std::string(token);
  std::string out(token.substr(0, d2 + 1));
  out += Base64UrlEncode(*sig);
  return out;
}

JWT NewJWT() { return JWT(global::KVZ_CONFIG()->JWT.SigningKey); }

void WarnIfNoSigningKey() {
  // Only warns; while the key stays empty, CreateToken and ParseToken refuse every token.
  if (global::KVZ_CONFIG()->JWT.SigningKey.empty())
    global::KVZ_LOG().Warn("jwt.signing-key is empty: no token can be signed or accepted until it is set");
}

}  // namespace kvz::utils
