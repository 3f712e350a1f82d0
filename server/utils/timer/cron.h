#pragma once
// A cron scheduler: holds jobs with their schedules and, while started,
// runs each job in a thread of its own at the times its schedule names.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "utils/error.h"
#include "utils/timer/schedule.h"

namespace kvz::timer {

// Entry ids count from 1 within one scheduler; 0 means no entry.
using EntryID = int;

class Job {
 public:
  virtual ~Job() = default;
  virtual void Run() = 0;
};

// Where the scheduler reads the time and how it waits; tests substitute a
// clock they move by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Waits on cv (lock held) until deadline by this clock, or until woken.
  // May return early; the caller looks again.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) = 0;
};

// The system clock.
std::shared_ptr<Clock> SystemClock();

// A clock that stands still until moved.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start) : now_(start) {}
  TimePoint Now() override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override;
  void Set(TimePoint t);
  void Advance(std::chrono::nanoseconds d);

 private:
  std::mutex mu_;
  TimePoint now_;
};

struct Options {
  bool with_seconds = false;
  std::shared_ptr<Clock> clock;
};
using Option = std::function<void(Options&)>;

// Schedule texts take six fields, seconds first.
Option WithSeconds();
Option WithClock(std::shared_ptr<Clock> clock);

struct EntryInfo {
  EntryID id = 0;
  TimePoint next{};  // zero: not scheduled (stopped, or no next time)
  TimePoint prev{};  // zero: never ran
};

class Cron {
 public:
  explicit Cron(const std::vector<Option>& options = {});
  ~Cron();
  Cron(const Cron&) = delete;
  Cron& operator=(const Cron&) = delete;

  // Adds a job; a text that does not parse gives the parse error and no entry.
  Result<EntryID> AddFunc(std::string_view spec, std::function<void()> fn);
  Result<EntryID> AddJob(std::string_view spec, std::shared_ptr<Job> job);
  EntryID AddSchedule(std::shared_ptr<const Schedule> schedule, std::shared_ptr<Job> job);

  // Starts the scheduler; no effect when it runs already.
  void Start();
  // Stops the scheduler; jobs already running go on and are not waited for.
  void Stop();
  // Removes an entry; an unknown id is ignored.
  void Remove(EntryID id);

  bool Running() const;
  bool WithSeconds() const { return opts_.with_seconds; }
  // The entries in the order they were added.
  std::vector<EntryInfo> Entries() const;

 private:
  struct Entry {
    EntryID id;
    std::shared_ptr<const Schedule> schedule;
    std::shared_ptr<Job> job;
    TimePoint next{};
    TimePoint prev{};
  };
  void Loop();

  Options opts_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
  EntryID next_id_ = 1;
  bool running_ = false;
  std::thread thread_;
  std::mutex lifecycle_;  // serialises Start and Stop
};

}  // namespace kvz::timer
