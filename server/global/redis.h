#pragma once
// KVZ_REDIS: the Redis client, present only when Redis was configured in and
// answered at start.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/error.h"

struct redisContext;

namespace kvz::global {

struct RedisReply {
  enum class Type { Nil, String, Status, Integer, Array };
  Type type = Type::Nil;
  std::string str;      // String and Status
  long long integer = 0;
  std::vector<RedisReply> elements;
  bool IsNil() const { return type == Type::Nil; }
};

// One connection, used by one command at a time; a broken connection is
// made again on the next command.
class RedisClient {
 public:
  // `timeout` bounds the connect and each wait for a reply.
  RedisClient(std::string addr, std::string password, int64_t db,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Sends one command given as its words; a Redis error reply is an Error.
  Result<RedisReply> Do(const std::vector<std::string>& argv);
  Result<std::string> Ping();

 private:
  Status ConnectLocked();
  std::string addr_, password_;
  int64_t db_;
  std::chrono::milliseconds timeout_;
  std::mutex mu_;
  redisContext* ctx_ = nullptr;
};

std::shared_ptr<RedisClient> KVZ_REDIS();
void SetRedis(std::shared_ptr<RedisClient> c);

}  // namespace kvz::global
