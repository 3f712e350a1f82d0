#pragma once
// The session pool of one handle: connections are made on demand up to the
// open maximum and kept up to the idle maximum.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/error.h"
#include "utils/orm/dialect.h"

namespace soci { class session; }

namespace kvz::orm {

class Conn {
 public:
  Conn(Kind k, std::unique_ptr<soci::session> s);
  ~Conn();
  soci::session& session() { return *sess_; }
  Kind kind() const { return kind_; }
  bool broken = false;

 private:
  Kind kind_;
  std::unique_ptr<soci::session> sess_;
};

// Opens one connection of the kind (throws nothing).
Result<std::unique_ptr<Conn>> OpenConn(Kind kind, const std::string& connect_text);

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(Kind kind, std::string connect_text) : kind_(kind), text_(std::move(connect_text)) {}
  // A connection, given back to the pool when the last copy is dropped.
  Result<std::shared_ptr<Conn>> Acquire();
  void SetMaxOpen(int n);
  void SetMaxIdle(int n);
  void Close();

 private:
  void Release(Conn* c);
  Kind kind_;
  std::string text_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;
  int max_open_ = 0;
  int max_idle_ = 2;
  bool closed_ = false;
};

}  // namespace kvz::orm
