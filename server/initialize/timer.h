#pragma once
// The "ClearDB" clean-up jobs filed at start-up.
#include <functional>
#include <string>
#include <vector>

#include "utils/timer/timer.h"

namespace kvz::config {
struct Timer;
}
namespace kvz::orm {
class DB;
}

namespace kvz::initialize {

// When timer.start is on, files one job per timer.detail entry under the
// name "ClearDB" of KVZ_Timer, each pruning its table of KVZ_DB as it is
// when the job fires.
void Timer();

// Writes one line on standard output.
void PrintLine(const std::string& line);

// When timer.start is on, files one job per timer.detail entry under the
// name "ClearDB" of the registry, each pruning its table of the database
// the source gives when the job fires; failures are printed as lines.
// Extra options go to a newly made scheduler (tests pass a clock). Returns
// once every job is filed.
void FileClearDBJobs(const config::Timer& cfg, timer::Timer& registry, std::function<orm::DB()> db,
                     std::vector<timer::Option> extra_options = {},
                     std::function<void(const std::string&)> print = PrintLine);

}  // namespace kvz::initialize
