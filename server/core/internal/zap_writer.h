#pragma once
// Where encoded entries go: one file per level and day, optionally copied
// to standard output first.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::core::internal {

using Clock = std::function<std::chrono::system_clock::time_point()>;
// Receives the copy of every entry meant for standard output.
using ConsoleSink = std::function<void(std::string_view)>;

// The default console sink: one locked write to standard output per entry.
void WriteStdout(std::string_view bytes);

class WriteSyncer {
 public:
  virtual ~WriteSyncer() = default;
  // Writes one whole entry; concurrent calls never mix their bytes.
  virtual Status Write(std::string_view bytes) = 0;
  virtual void Sync() {}
};

// <director>/<YYYY-MM-DD>/<file name>, the date in local time. The file of
// the current day is opened on the first write of that day (creating its
// directory); every time a file is opened, files of the same name in other
// date directories last changed more than max-age days ago are removed, and
// date directories left empty by that go too.
class DailyFileWriter : public WriteSyncer {
 public:
  DailyFileWriter(std::string director, std::string file_name, int64_t max_age_days, Clock clock = {});
  ~DailyFileWriter() override;
  DailyFileWriter(const DailyFileWriter&) = delete;
  DailyFileWriter& operator=(const DailyFileWriter&) = delete;

  Status Write(std::string_view bytes) override;
  void Sync() override;

  // The path of the file the next write of the given instant goes to.
  std::string PathFor(std::chrono::system_clock::time_point t) const;
  // Days files are kept: max-age, or 7 when it is 0 or less.
  int64_t MaxAgeDays() const { return max_age_days_; }

 private:
  Status OpenFor(const std::string& date, std::chrono::system_clock::time_point now);
  void Prune(std::chrono::system_clock::time_point now);

  std::string director_;
  std::string file_name_;
  int64_t max_age_days_;
  Clock clock_;
  std::mutex mu_;
  int fd_ = -1;
  std::string date_;
  std::string path_;
};

// Writes each entry to the console sink, then to the file writer.
class ConsoleCopyWriter : public WriteSyncer {
 public:
  ConsoleCopyWriter(ConsoleSink console, std::shared_ptr<WriteSyncer> file)
      : console_(std::move(console)), file_(std::move(file)) {}
  Status Write(std::string_view bytes) override;
  void Sync() override { file_->Sync(); }

 private:
  ConsoleSink console_;
  std::shared_ptr<WriteSyncer> file_;
};

// The local date "YYYY-MM-DD" of an instant.
std::string LocalDate(std::chrono::system_clock::time_point t);

}  // namespace kvz::core::internal
