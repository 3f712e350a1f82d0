#pragma once
// The services operations: systemctl argument vectors, the parsers of its
// output, and the operations that run it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/services/model/services.h"
#include "utils/error.h"

namespace kvz::services::service {

// ---- argument vectors ----
std::vector<std::string> UnitFilesArgs(const std::string& type);
// The per-unit show call of a list.
std::vector<std::string> ShowArgs(const std::string& unit, const std::string& properties);
// One show call for many units; Id and Names come first so that each
// output block can be told apart by the unit it belongs to.
std::vector<std::string> BatchShowArgs(const std::vector<std::string>& units, const std::string& properties);
std::vector<std::string> ListTimersArgs();
std::vector<std::string> DetailShowArgs(const std::string& unit);
std::vector<std::string> DetailUnitFileArgs(const std::string& unit);
std::vector<std::string> ActionArgs(const std::string& verb, const std::string& unit);

inline constexpr const char* kListProperties = "Description,ActiveState";
inline constexpr const char* kTimerProperties = "Description,ActiveState,NextElapse,LastTriggerUSec";
// Units per batched show call (keeps the argument vector small).
inline constexpr size_t kShowBatchUnits = 1000;

// ---- parsers ----
// (name, enablement state) of every list-unit-files line with two fields
// or more, in output order.
std::vector<std::pair<std::string, std::string>> ParseUnitFiles(std::string_view out);

// The values that a list reads from show lines; each prefix is removed once.
struct ShowValues {
  std::string description, state, next_elapse, last_trigger;
};
ShowValues ParseShowValues(std::string_view out);

// The blocks of a show output for several units (separated by empty lines).
std::vector<std::string> SplitShowBlocks(std::string_view out);
// Whether a block is the one of `unit`: its Id or one of its Names.
bool BlockIsUnit(std::string_view block, std::string_view unit);

// The detail's properties; AutomaticStartup is left empty.
model::ServicesDetailRes ParseDetailShow(std::string_view out);
// The enablement state of one list-unit-files line, with or without the
// vendor-preset column; empty for any other output.
std::string ParseAutomaticStartup(std::string_view out);

struct TimerRow {
  std::string unit, next, last;
};
// The list-timers lines that match the pattern of its columns.
std::vector<TimerRow> ParseListTimers(std::string_view out);

// ---- operations ----
// Description, state (and, with kTimerProperties, next elapse and last
// trigger) of each unit, one entry per unit in order: as many units as
// possible per show call, each mapped to its own output block; a unit whose
// block cannot be found gets a show call of its own. A call whose output
// passes the runner's bound ends the whole with that error: a host printing
// so much is not asked again for every unit.
Result<std::vector<ShowValues>> ShowUnits(const std::vector<std::string>& units, const std::string& properties);

Result<std::vector<model::ServiceInfo>> getServiceList();
Result<std::vector<model::TargetsInfo>> getTargetList();
Result<std::vector<model::SocketInfo>> getSocketList();
Result<std::vector<model::PathInfo>> getPathList();
Result<std::vector<model::TimerInfo>> getTimerList();
Result<model::ServicesDetailRes> getServiceInfo(const std::string& unit);
Status startService(const std::string& unit);
Status stopService(const std::string& unit);
Status restartService(const std::string& unit);
Status enableService(const std::string& unit);
Status disableService(const std::string& unit);

class ServicesService {
 public:
  // stop, then disable only when the stop succeeded.
  Status ServicesStopAndDisable(const model::ServicesStopReq& req) const;
  // enable, then start only when the enable succeeded.
  Status ServicesStartAndEnable(const model::ServicesStartReq& req) const;
};

const ServicesService& ServicesServiceApp();

}  // namespace kvz::services::service
