#pragma once
// The digit captcha of the log-in: an in-process answer store and the
// generator that draws the digits into a PNG picture.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "utils/error.h"

namespace kvz::system {

// Answers under their ids until a verification takes them out. Every
// `collect_num` stores, answers older than `expiration` are dropped.
class CaptchaStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CaptchaStore(size_t collect_num = 10240,
                        std::chrono::steady_clock::duration expiration = std::chrono::minutes(10));

  void Set(const std::string& id, std::string answer);
  // Takes the answer out whatever the outcome, so each captcha allows one
  // try. A missing answer matches nothing (not even an empty one).
  bool Verify(const std::string& id, const std::string& answer);
  size_t Size() const;

  void SetClock(Clock clock);  // tests move time on

 private:
  struct Entry {
    std::string answer;
    std::chrono::steady_clock::time_point stored;
  };
  std::chrono::steady_clock::time_point Now() const;

  mutable std::mutex mu_;
  size_t collect_num_;
  std::chrono::steady_clock::duration expiration_;
  size_t stored_since_collect_ = 0;
  std::unordered_map<std::string, Entry> items_;
  Clock clock_;
};

// The one store of the process, shared by the captcha and log-in routes.
CaptchaStore& CaptchaAnswerStore();

struct DigitCaptcha {
  std::string id;
  std::string pic_path;  // "data:image/png;base64," + the PNG
  std::string answer;    // kept in the store; never sent
};

struct DigitCaptchaOptions {
  int64_t length = 6;
  int64_t width = 240;
  int64_t height = 80;
  double max_skew = 0.7;
  int dot_count = 80;
};

// Draws a new captcha and stores its answer under a new random id.
Result<DigitCaptcha> GenerateDigitCaptcha(CaptchaStore& store, const DigitCaptchaOptions& opts);

// Standard base64 with padding.
std::string Base64StdEncode(std::string_view bytes);

}  // namespace kvz::system
