/*
 * Delivers encoded entries to files laid out as <director>/<local date>/<name>. DailyFileWriter
 * keeps one descriptor open for the current date and reopens when the clock's local date changes.
 * Each reopen prunes files with the same name that are older than max-age from other date
 * directories. The writer's mutex guards the descriptor, date and path, so concurrent Writes
 * append whole entries one after another. ConsoleCopyWriter passes each entry to a console sink
 * before handing it to the file writer.
 */
#include "core/internal/zap_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kvz::core::internal {
namespace {

namespace fs = std::filesystem;

bool IsDateName(const std::string& n) {
  // Accepts only four digits, a dash, two digits, a dash and two digits, such as "2024-01-02".
  // Other directories in the log root are never pruned.
  if (n.size() != 10 || n[4] != '-' || n[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (n[i] < '0' || n[i] > '9') return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  // An empty director puts date directories relative to the working directory.
  if (dir.empty()) return name;
  return (fs::path(dir) / name).lexically_normal().string();
}

}  // namespace

void WriteStdout(std::string_view bytes) {
  // Holding the stream lock across write and flush keeps entries from concurrent threads whole on
  // standard output.
  flockfile(stdout);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

std::string LocalDate(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  // to_time_t truncates towards zero; entries before 1970 are no concern.
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

DailyFileWriter::DailyFileWriter(std::string director, std::string file_name, int64_t max_age_days, Clock clock)
    : director_(std::move(director)),
      file_name_(std::move(file_name)),
      max_age_days_(max_age_days > 0 ? max_age_days : 7),
      clock_(std::move(clock)) {}

DailyFileWriter::~DailyFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::string DailyFileWriter::PathFor(std::chrono::system_clock::time_point t) const {
  return Join(Join(director_, LocalDate(t)), file_name_);
}

Status DailyFileWriter::OpenFor(const std::string& date, std::chrono::system_clock::time_point now) {
  std::string dir = Join(director_, date);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error("mkdir " + dir + ": " + ec.message());
  std::string path = Join(dir, file_name_);
  // O_APPEND keeps every write at the file's end even if another descriptor also writes the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  // The old descriptor is closed only after the new open succeeds. A failed open leaves the
  // previous day's state in place, and the next Write tries again.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  date_ = date;
  path_ = path;
  Prune(now);
  return Ok();
}

void DailyFileWriter::Prune(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const int64_t cutoff =
      duration_cast<seconds>(now.time_since_epoch()).count() - max_age_days_ * 24 * 3600;
  std::error_code ec;
  fs::directory_iterator it(director_.empty() ? fs::path(".") : fs::path(director_), ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (!IsDateName(name) || name == date_) continue;
    std::string file = Join(Join(director_, name), file_name_);
    struct stat st;
    // lstat with S_ISREG skips missing names, directories and symlinks, so a link is never
    // followed to delete its target.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime >= cutoff) continue;
    // rmdir is attempted only after this writer removes its own file. It fails, and is ignored,
    // while other levels' files remain in that directory.
    if (::unlink(file.c_str()) == 0) ::rmdir(Join(director_, name).c_str());  // fails while other files remain
  }
}

Status DailyFileWriter::Write(std::string_view bytes) {
  // The clock is read before the lock is taken. A thread that waits across midnight still writes
  // into the file of the date it read.
  auto now = clock_ ? clock_() : std::chrono::system_clock::now();
  std::string date = LocalDate(now);
  std::lock_guard lk(mu_);
  if (fd_ < 0 || date != date_) {
    if (auto st = OpenFor(date, now); !st) return st;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // An interrupted write is retried, and a partial write loops until all the entry's bytes are
    // written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("write " + path_ + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

void DailyFileWriter::Sync() {
  std::lock_guard lk(mu_);
  // Flushes the current day's file only. Earlier days' descriptors are already closed.
  if (fd_ >= 0) ::fdatasync(fd_);
}

Status ConsoleCopyWriter::Write(std::string_view bytes) {
  // The console copy is made even when the file write then fails.
  console_(bytes);
  return file_->Write(bytes);
}

}  // namespace kvz::core::internal
