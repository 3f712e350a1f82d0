/*
 * Implements the named registry of cron schedulers declared in timer.h. task_list_ maps each name
 * to a shared Cron, and mu_ guards every lookup and change of it. Every add path funnels into Add,
 * which finds the name's Cron or creates it with the given options, adds the job and then starts
 * the Cron. The WithSeconds variants only append an option, so they affect just a name that is
 * new. The remaining methods look the name up and forward to the Cron, ignoring unknown names.
 */
#include "utils/timer/timer.h"

namespace kvz::timer {

namespace {
// Wraps a std::function as a Job; an empty function makes Run do nothing instead of throwing.
class FunctionJob final : public Job {
 public:
  explicit FunctionJob(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};
}  // namespace

std::shared_ptr<Job> FuncJob(std::function<void()> fn) { return std::make_shared<FunctionJob>(std::move(fn)); }

std::shared_ptr<timer> NewTimerTask() { return std::make_shared<timer>(); }

// The options are used only when the name is new; for an existing name they are ignored. Start
// runs whether or not AddJob succeeded, and AddJob's id or error is passed back unchanged.
Result<EntryID> timer::Add(const std::string& task_name, const std::string& spec, std::shared_ptr<Job> job,
                           const std::vector<Option>& options) {
  std::lock_guard l(mu_);
  auto it = task_list_.find(task_name);
  if (it == task_list_.end()) it = task_list_.emplace(task_name, std::make_shared<Cron>(options)).first;
  auto id = it->second->AddJob(spec, std::move(job));
  it->second->Start();
  return id;
}

Result<EntryID> timer::AddTaskByFunc(const std::string& task_name, const std::string& spec,
                                     std::function<void()> task, std::vector<Option> options) {
  return Add(task_name, spec, FuncJob(std::move(task)), options);
}

Result<EntryID> timer::AddTaskByFuncWhithSecond(const std::string& task_name, const std::string& spec,
                                                std::function<void()> task, std::vector<Option> options) {
  // Appended to the caller's copy of the options, so it takes effect only when Add creates the
  // scheduler.
  options.push_back(WithSeconds());
  return Add(task_name, spec, FuncJob(std::move(task)), options);
}

Result<EntryID> timer::AddTaskByJob(const std::string& task_name, const std::string& spec,
                                    std::shared_ptr<Job> job, std::vector<Option> options) {
  return Add(task_name, spec, std::move(job), options);
}

Result<EntryID> timer::AddTaskByJobWithSeconds(const std::string& task_name, const std::string& spec,
                                               std::shared_ptr<Job> job, std::vector<Option> options) {
  options.push_back(WithSeconds());
  return Add(task_name, spec, std::move(job), options);
}

// The returned pointer shares ownership with the registry, so it stays usable after Clear erases
// the name.
std::shared_ptr<Cron> timer::FindCron(const std::string& task_name) {
  std::lock_guard l(mu_);
  auto it = task_list_.find(task_name);
  return it == task_list_.end() ? nullptr : it->second;
}

void timer::StartTask(const std::string& task_name) {
  std::lock_guard l(mu_);
  if (auto it = task_list_.find(task_name); it != task_list_.end()) it->second->Start();
}

void timer::StopTask(const std::string& task_name) {
  std::lock_guard l(mu_);
  if (auto it = task_list_.find(task_name); it != task_list_.end()) it->second->Stop();
}

void timer::Remove(const std::string& task_name, EntryID id) {
  std::lock_guard l(mu_);
  if (auto it = task_list_.find(task_name); it != task_list_.end()) it->second->Remove(id);
}

void timer::Clear(const std::string& task_name) {
  std::lock_guard l(mu_);
  // The scheduler is stopped before the name is dropped, because holders of the pointer from
  // FindCron can keep the Cron alive past the erase.
  if (auto it = task_list_.find(task_name); it != task_list_.end()) {
    it->second->Stop();
    task_list_.erase(it);
  }
}

// The names stay in the map, so StartTask can later restart any of them.
void timer::Close() {
  std::lock_guard l(mu_);
  for (auto& [name, cron] : task_list_) cron->Stop();
}

}  // namespace kvz::timer
