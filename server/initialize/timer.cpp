#include "initialize/timer.h"

#include <cstdio>
#include <string>
#include <thread>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "global/timer.h"
#include "utils/db_automation.h"
#include "utils/orm/db.h"

namespace kvz::initialize {

// One whole write, so that lines of parallel jobs never mix.
void PrintLine(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void FileClearDBJobs(const config::Timer& cfg, timer::Timer& registry, std::function<orm::DB()> db,
                     std::vector<timer::Option> extra_options,
                     std::function<void(const std::string&)> print) {
  if (!cfg.Start) return;
  std::vector<timer::Option> options = std::move(extra_options);
  if (cfg.WithSeconds) options.push_back(timer::WithSeconds());

  // The entries are filed from parallel tasks; the registry's mutex makes
  // the first of them create "ClearDB" and the others add to it.
  std::vector<std::thread> tasks;
  for (const config::Detail& detail : cfg.Detail) {
    tasks.emplace_back([&registry, spec = cfg.Spec, options, detail, db, print] {
      auto job = [detail, db, print] {
        auto st = utils::ClearTable(db(), detail.TableName, detail.CompareField, detail.Interval);
        if (!st.ok()) print("timer error: " + st.error().text());
      };
      auto id = registry.AddTaskByFunc("ClearDB", spec, job, options);
      if (!id.ok()) print("add timer error: " + id.error().text());
    });
  }
  for (auto& t : tasks) t.join();
}

void Timer() {
  FileClearDBJobs(global::KVZ_CONFIG()->Timer, global::KVZ_Timer(), [] { return global::KVZ_DB(); });
}

}  // namespace kvz::initialize
