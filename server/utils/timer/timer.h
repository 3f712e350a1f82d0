#pragma once
// A registry of named cron schedulers. Each name owns one scheduler that can
// hold several jobs; schedulers are created on first use of their name.
// Every operation holds the registry's one mutex for its whole run; jobs run
// in threads of their own, outside it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/error.h"
#include "utils/timer/cron.h"

namespace kvz::timer {

class Timer {
 public:
  virtual ~Timer() = default;
  // Adds the function as a job of the named scheduler, creating the
  // scheduler with the options when the name is new (an existing one keeps
  // the options it was created with), and starts the scheduler, also when
  // the schedule text does not parse. Answers the entry id or the parse error.
  virtual Result<EntryID> AddTaskByFunc(const std::string& task_name, const std::string& spec,
                                        std::function<void()> task, std::vector<Option> options = {}) = 0;
  virtual Result<EntryID> AddTaskByJob(const std::string& task_name, const std::string& spec,
                                       std::shared_ptr<Job> job, std::vector<Option> options = {}) = 0;
  // Stops the named scheduler and forgets the name.
  virtual void Clear(const std::string& task_name) = 0;
  // Stops every scheduler; the names stay registered.
  virtual void Close() = 0;
  // The named scheduler, or null when the name is unknown.
  virtual std::shared_ptr<Cron> FindCron(const std::string& task_name) = 0;
  virtual void Remove(const std::string& task_name, EntryID id) = 0;
  virtual void StartTask(const std::string& task_name) = 0;
  // Stops the named scheduler without waiting for running jobs.
  virtual void StopTask(const std::string& task_name) = 0;
};
// Unknown names are ignored by Clear, Remove, StartTask and StopTask.

class timer final : public Timer {
 public:
  Result<EntryID> AddTaskByFunc(const std::string& task_name, const std::string& spec,
                                std::function<void()> task, std::vector<Option> options = {}) override;
  // As AddTaskByFunc, with six-field schedule texts for a new scheduler.
  Result<EntryID> AddTaskByFuncWhithSecond(const std::string& task_name, const std::string& spec,
                                           std::function<void()> task, std::vector<Option> options = {});
  Result<EntryID> AddTaskByJob(const std::string& task_name, const std::string& spec,
                               std::shared_ptr<Job> job, std::vector<Option> options = {}) override;
  Result<EntryID> AddTaskByJobWithSeconds(const std::string& task_name, const std::string& spec,
                                          std::shared_ptr<Job> job, std::vector<Option> options = {});
  void Clear(const std::string& task_name) override;
  void Close() override;
  std::shared_ptr<Cron> FindCron(const std::string& task_name) override;
  void Remove(const std::string& task_name, EntryID id) override;
  void StartTask(const std::string& task_name) override;
  void StopTask(const std::string& task_name) override;

 private:
  Result<EntryID> Add(const std::string& task_name, const std::string& spec, std::shared_ptr<Job> job,
                      const std::vector<Option>& options);

  std::map<std::string, std::shared_ptr<Cron>> task_list_;
  std::mutex mu_;
};

// An empty registry.
std::shared_ptr<timer> NewTimerTask();

// Adapts a function to a job.
std::shared_ptr<Job> FuncJob(std::function<void()> fn);

}  // namespace kvz::timer
