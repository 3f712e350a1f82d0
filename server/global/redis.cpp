/*
 * Wraps one hiredis connection behind a mutex and publishes the process client through an atomic
 * shared pointer. Do takes the mutex and connects lazily through ConnectLocked: parse the address,
 * dial with the time-out, then AUTH and SELECT. It then sends the command as length-counted
 * argument vectors and converts the hiredis reply tree into RedisReply before freeing it. A broken
 * connection is freed and dialled once more within the same call; a time-out is not retried.
 */
#include "global/redis.h"

#include <atomic>
#include <cerrno>

#include <hiredis/hiredis.h>

namespace kvz::global {

namespace {
std::atomic<std::shared_ptr<RedisClient>> g_redis;

// Any other reply type, nil included, stays Type::Nil; error replies are turned into an Error by
// Do before Convert is reached, and arrays recurse into nested elements.
RedisReply Convert(const redisReply* r) {
  RedisReply out;
  switch (r->type) {
    case REDIS_REPLY_STRING: out.type = RedisReply::Type::String; out.str.assign(r->str, r->len); break;
    case REDIS_REPLY_STATUS: out.type = RedisReply::Type::Status; out.str.assign(r->str, r->len); break;
    case REDIS_REPLY_INTEGER: out.type = RedisReply::Type::Integer; out.integer = r->integer; break;
    case REDIS_REPLY_ARRAY:
      out.type = RedisReply::Type::Array;
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default: break;
  }
  return out;
}
}  // namespace

std::shared_ptr<RedisClient> KVZ_REDIS() { return g_redis.load(); }
void SetRedis(std::shared_ptr<RedisClient> c) { g_redis.store(std::move(c)); }

RedisClient::RedisClient(std::string addr, std::string password, int64_t db, std::chrono::milliseconds timeout)
    : addr_(std::move(addr)), password_(std::move(password)), db_(db), timeout_(timeout) {}

RedisClient::~RedisClient() {
  if (ctx_) redisFree(ctx_);
}

// The caller holds mu_; an existing connection is reused as it is.
Status RedisClient::ConnectLocked() {
  if (ctx_) return Ok();
  std::string host = addr_;
  int port = 6379;
  // Splits at the last colon, so "[::1]:6380" gives host "[::1]" (unbracketed below to "::1") and
  // port 6380; without a colon the whole address is the host on port 6379.
  auto colon = addr_.rfind(':');
  if (colon != std::string::npos) {
    host = addr_.substr(0, colon);
    try {
      port = std::stoi(addr_.substr(colon + 1));
    } catch (...) {
      return Error("invalid redis address \"" + addr_ + "\"");
    }
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  // The time-out is split into seconds and microseconds: 2500 ms becomes {2, 500000}.
  timeval tv{static_cast<time_t>(timeout_.count() / 1000), static_cast<suseconds_t>(timeout_.count() % 1000 * 1000)};
  redisContext* c = redisConnectWithTimeout(host.c_str(), port, tv);
  if (!c) return Error("redis: cannot allocate a connection");
  if (c->err) {
    std::string e = "dial tcp " + addr_ + ": " + c->errstr;
    redisFree(c);
    return Error(e);
  }
  // The same bound then applies to each wait for a reply.
  redisSetTimeout(c, tv);
  auto cmd = [&](std::vector<std::string> argv) -> Status {
    std::vector<const char*> a;
    std::vector<size_t> l;
    for (auto& s : argv) { a.push_back(s.data()); l.push_back(s.size()); }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(a.size()), a.data(), l.data()));
    if (!r) return Error(c->errstr);
    Status st;
    if (r->type == REDIS_REPLY_ERROR) st = Error(std::string(r->str, r->len));
    freeReplyObject(r);
    return st;
  };
  // AUTH and SELECT run before the connection is stored; on failure it is freed, ctx_ stays null
  // and the next command dials again.
  if (!password_.empty()) {
    if (auto st = cmd({"AUTH", password_}); !st.ok()) { redisFree(c); return st; }
  }
  if (db_ != 0) {
    if (auto st = cmd({"SELECT", std::to_string(db_)}); !st.ok()) { redisFree(c); return st; }
  }
  ctx_ = c;
  return Ok();
}

Result<RedisReply> RedisClient::Do(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lk(mu_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto st = ConnectLocked(); !st.ok()) return st.error();
    std::vector<const char*> a;
    std::vector<size_t> l;
    for (const auto& s : argv) { a.push_back(s.data()); l.push_back(s.size()); }
    // Cleared so that the time-out test below sees only this command's errno.
    errno = 0;
    auto* r = static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(a.size()), a.data(), l.data()));
    if (!r) {
      // A reply that did not come within the time-out is not asked for
      // again: the caller has waited once already, and a server that does
      // not answer would only make it wait twice.
      const bool timed_out = ctx_->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK);
      std::string e = ctx_->errstr;
      redisFree(ctx_);
      ctx_ = nullptr;
      // On the first attempt the loop returns to ConnectLocked, which dials a fresh connection
      // because ctx_ is now null.
      if (attempt == 0 && !timed_out) continue;  // the connection broke: make it once more
      return Error(e);
    }
    // A Redis error reply becomes an Error but keeps the connection.
    Result<RedisReply> out = r->type == REDIS_REPLY_ERROR ? Result<RedisReply>(Error(std::string(r->str, r->len)))
                                                          : Result<RedisReply>(Convert(r));
    freeReplyObject(r);
    return out;
  }
  return Error("redis: connection lost");
}

Result<std::string> RedisClient::Ping() {
  auto r = Do({"PING"});
  if (!r.ok()) return r.error();
  // For PING the server's status text, normally "PONG", is the result.
  return r->str;
}

}  // namespace kvz::global
