/*
 * Runs registered jobs on their schedules with one loop thread per started Cron. Start spawns
 * Loop, which under mu_ computes each entry's next time, waits through the Clock until the
 * earliest, then starts every due job on a detached thread and moves its next time on. AddSchedule
 * and Remove change entries_ under the same mutex and notify cv_ so the loop recomputes its
 * deadline; Stop clears running_, wakes the loop and joins it.
 */
#include "utils/timer/cron.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kvz::timer {

namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::system_clock::now(); }
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    // Wake at least once a minute so that a change of the wall clock is
    // noticed soon.
    TimePoint cap = std::chrono::system_clock::now() + std::chrono::minutes(1);
    cv.wait_until(lock, std::min(deadline, cap));
  }
};

class FuncJobImpl final : public Job {
 public:
  explicit FuncJobImpl(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
};

// The thread owns its own copy of the job pointer, so Remove or destroying the Cron does not end a
// job that is already running.
void RunDetached(std::shared_ptr<Job> job) {
  std::thread([job = std::move(job)] {
    // A failing job must not take the process down with it.
    try {
      job->Run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cron job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "cron job failed\n");
    }
  }).detach();
}

}  // namespace

// One RealClock is shared by every Cron that does not set a clock of its own.
std::shared_ptr<Clock> SystemClock() {
  static auto clock = std::make_shared<RealClock>();
  return clock;
}

// Locked because tests move the fake time from their own thread while the loop reads it.
TimePoint FakeClock::Now() {
  std::lock_guard l(mu_);
  return now_;
}

void FakeClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint) {
  // The fake time moves without telling anyone; look again shortly.
  cv.wait_for(lock, std::chrono::milliseconds(1));
}

void FakeClock::Set(TimePoint t) {
  std::lock_guard l(mu_);
  now_ = t;
}

void FakeClock::Advance(std::chrono::nanoseconds d) {
  std::lock_guard l(mu_);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

Option WithSeconds() {
  return [](Options& o) { o.with_seconds = true; };
}

Option WithClock(std::shared_ptr<Clock> clock) {
  return [clock = std::move(clock)](Options& o) { o.clock = clock; };
}

// Options apply in order, so a later one overrides an earlier one; empty Option values are
// skipped.
Cron::Cron(const std::vector<Option>& options) {
  for (const auto& o : options)
    if (o) o(opts_);
  if (!opts_.clock) opts_.clock = SystemClock();
}

Cron::~Cron() { Stop(); }

Result<EntryID> Cron::AddFunc(std::string_view spec, std::function<void()> fn) {
  return AddJob(spec, std::make_shared<FuncJobImpl>(std::move(fn)));
}

Result<EntryID> Cron::AddJob(std::string_view spec, std::shared_ptr<Job> job) {
  auto schedule = ParseSchedule(spec, opts_.with_seconds);
  if (!schedule) return schedule.error();
  return AddSchedule(std::move(*schedule), std::move(job));
}

EntryID Cron::AddSchedule(std::shared_ptr<const Schedule> schedule, std::shared_ptr<Job> job) {
  std::lock_guard l(mu_);
  Entry e{next_id_++, std::move(schedule), std::move(job), {}, {}};
  // Only a running scheduler computes the next time here; otherwise Loop does it for every entry
  // when it starts.
  if (running_) e.next = e.schedule->Next(opts_.clock->Now());
  entries_.push_back(std::move(e));
  // Wakes the loop so that an earlier next time shortens its current wait.
  cv_.notify_all();
  return entries_.back().id;
}

void Cron::Start() {
  std::lock_guard life(lifecycle_);
  {
    std::lock_guard l(mu_);
    if (running_) return;
    running_ = true;
  }
  // Assigning over a joinable std::thread would call std::terminate, so any earlier loop thread is
  // joined first.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this] { Loop(); });
}

void Cron::Stop() {
  std::lock_guard life(lifecycle_);
  {
    std::lock_guard l(mu_);
    if (!running_) return;
    running_ = false;
    cv_.notify_all();
  }
  // Joining the current thread would throw, so a Stop made on the loop thread returns without
  // joining.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Cron::Remove(EntryID id) {
  std::lock_guard l(mu_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }),
                 entries_.end());
  cv_.notify_all();
}

bool Cron::Running() const {
  std::lock_guard l(mu_);
  return running_;
}

std::vector<EntryInfo> Cron::Entries() const {
  std::lock_guard l(mu_);
  std::vector<EntryInfo> out;
  for (const auto& e : entries_) out.push_back({e.id, e.next, e.prev});
  return out;
}

void Cron::Loop() {
  std::unique_lock l(mu_);
  TimePoint now = opts_.clock->Now();
  for (auto& e : entries_) e.next = e.schedule->Next(now);
  while (running_) {
    // With no scheduled entry the wait runs toward a far deadline, cut short by a notify or by the
    // clock returning early.
    TimePoint deadline = now + std::chrono::hours(100000);
    for (const auto& e : entries_)
      if (e.next != TimePoint{} && e.next < deadline) deadline = e.next;
    opts_.clock->WaitUntil(cv_, l, deadline);
    if (!running_) break;
    now = opts_.clock->Now();
    for (auto& e : entries_) {
      // A zero next means no further time; an entry runs once now has reached its next time.
      if (e.next == TimePoint{} || e.next > now) continue;
      RunDetached(e.job);
      e.prev = e.next;
      // The next time counts from now, not from the missed slot, so missed runs collapse into one:
      // an @every 10s entry due at 12:00:10 but seen at 12:00:35 runs once and is next due at
      // 12:00:45.
      e.next = e.schedule->Next(now);
    }
  }
  // Clearing next marks every entry unscheduled while stopped, which Entries reports as a zero
  // next.
  for (auto& e : entries_) e.next = TimePoint{};
}

}  // namespace kvz::timer
