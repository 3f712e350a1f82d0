#include "utils/bcrypt.h"
#include "utils/cpus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <crypt.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kvz::utils {
namespace {

constexpr int kCost = 10;

std::atomic<uint64_t> g_checks{0};

// Constant-time comparison of two texts of the same length.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool IsBcrypt(std::string_view hash) {
  return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
         (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$';
}

// Hashes are computed by a few threads of their own (half the CPUs the
// process may use) at a lower scheduling priority: a flood of log-ins then
// queues here and yields the processors to the threads that serve every
// other request, instead of taking all cores from them. The caller waits
// for its hash.
class HashSlots {
 public:
  HashSlots() {
    unsigned n = std::max(1u, UsableCpus() / 2);
    for (unsigned i = 0; i < n; ++i) std::thread([this] { Loop(); }).detach();
  }
  const char* Run(const char* pw, const char* setting, crypt_data* data) {
    Job job{pw, setting, data};
    std::unique_lock<std::mutex> lk(mu_);
    jobs_.push_back(&job);
    cv_.notify_one();
    done_cv_.wait(lk, [&] { return job.done; });
    return job.out;
  }

 private:
  struct Job {
    const char* pw;
    const char* setting;
    crypt_data* data;
    const char* out = nullptr;
    bool done = false;
  };

  void Loop() {
    // Raising the nice value needs no privilege; failing to is harmless.
    errno = 0;
    int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(now + 10, 19));
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return !jobs_.empty(); });
      Job* j = jobs_.front();
      jobs_.pop_front();
      lk.unlock();
      const char* out = crypt_rn(j->pw, j->setting, j->data, sizeof(crypt_data));
      lk.lock();
      j->out = out;
      j->done = true;
      done_cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<Job*> jobs_;
};

HashSlots& Slots() {
  static auto* s = new HashSlots();  // its threads live as long as the process
  return *s;
}

}  // namespace

Result<std::string> BcryptHash(std::string_view password) {
  // crypt reads a C string: a NUL inside would silently shorten the password.
  if (password.find('\0') != std::string_view::npos) return Error("bcrypt: password holds a NUL byte");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2a$", kCost, nullptr, 0, salt, sizeof salt))
    return Error(std::string("bcrypt: making a salt failed: ") + std::strerror(errno));
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* out = Slots().Run(pw.c_str(), salt, data.get());
  if (!out || out[0] == '*' || !IsBcrypt(out))
    return Error(std::string("bcrypt: hashing failed: ") + std::strerror(errno));
  return std::string(out);
}

bool BcryptCheck(std::string_view password, std::string_view hash) {
  if (!IsBcrypt(hash) || password.find('\0') != std::string_view::npos) return false;
  auto data = std::make_unique<crypt_data>();
  std::string pw(password), setting(hash);
  const char* out = Slots().Run(pw.c_str(), setting.c_str(), data.get());
  g_checks.fetch_add(1, std::memory_order_relaxed);
  if (!out || out[0] == '*') return false;
  return SameText(out, hash);
}

uint64_t BcryptChecksRun() { return g_checks.load(std::memory_order_relaxed); }

}  // namespace kvz::utils
