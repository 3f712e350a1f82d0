/*
 * Reads and changes systemd units by running systemctl and parsing its text output. Argument
 * vectors and parsers are plain string functions, separate from the operations that run systemctl.
 * A list first reads unit names and enablement from list-unit-files, then fills description and
 * state through ShowUnits, which batches systemctl show calls and falls back to one call per unit.
 * Timers also take their next and last run from list-timers. The detail combines one show call
 * with a list-unit-files lookup, and each action runs a single systemctl verb.
 */
#include "modules/services/service/services.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "modules/overview/service/parse.h"
#include "utils/file_operations.h"
#include "utils/process.h"

namespace kvz::services::service {

using overview::service::Fields;
using overview::service::Lines;
using utils::TrimSpaceText;

namespace {

constexpr const char* kSystemctl = "systemctl";

// substr clamps to the string's length, so a line shorter than the prefix compares unequal and
// does not throw.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

utils::RunOutput RunSystemctl(std::vector<std::string> args, utils::Capture capture) {
  utils::Command cmd;
  cmd.program = kSystemctl;
  cmd.args = std::move(args);
  cmd.capture = capture;
  return utils::Run(cmd);
}

// Captures stdout only; a failed run status becomes the error and the output is dropped.
Result<std::string> SystemctlOutput(std::vector<std::string> args) {
  auto out = RunSystemctl(std::move(args), utils::Capture::Stdout);
  if (!out.status.ok()) return out.status.error();
  return std::move(out.output);
}

// Captures stderr, so utils::StderrStatus builds the status from the run together with what
// systemctl printed.
Status Action(const std::string& verb, const std::string& unit) {
  return utils::StderrStatus(RunSystemctl(ActionArgs(verb, unit), utils::Capture::Stderr));
}

// The four plain lists differ only in the unit type and the record type.
template <class Info>
Result<std::vector<Info>> UnitList(const std::string& type) {
  // names and list are filled in the same order, and ShowUnits returns one entry per name, so
  // values[i] belongs to list[i]. A failure in either systemctl step fails the whole list.
  auto out = SystemctlOutput(UnitFilesArgs(type));
  if (!out.ok()) return out.error();
  std::vector<Info> list;
  std::vector<std::string> names;
  for (auto& [name, state] : ParseUnitFiles(*out)) {
    Info info;
    info.name = name;
    info.automatic_startup = state;
    names.push_back(name);
    list.push_back(std::move(info));
  }
  auto shown = ShowUnits(names, kListProperties);
  if (!shown.ok()) return shown.error();
  const auto& values = *shown;
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].description = values[i].description;
    list[i].state = values[i].state;
  }
  return list;
}

}  // namespace

// ---- argument vectors ----

std::vector<std::string> UnitFilesArgs(const std::string& type) {
  // With --no-legend every line is a unit row such as "ssh.service enabled enabled", with no
  // header or footer.
  return {"list-unit-files", "--type=" + type, "--no-legend"};
}

std::vector<std::string> ShowArgs(const std::string& unit, const std::string& properties) {
  return {"show", unit, "--property=" + properties, "--no-pager", "--no-legend"};
}

std::vector<std::string> BatchShowArgs(const std::vector<std::string>& units, const std::string& properties) {
  // Id and Names are always requested so BlockIsUnit can tell which unit a block belongs to; "--"
  // keeps a unit name that begins with '-' from being read as an option.
  std::vector<std::string> args = {"show", "--property=Id,Names," + properties, "--no-pager", "--no-legend", "--"};
  args.insert(args.end(), units.begin(), units.end());
  return args;
}

std::vector<std::string> ListTimersArgs() { return {"list-timers", "--no-pager", "--no-legend"}; }

std::vector<std::string> DetailShowArgs(const std::string& unit) {
  // Properties come back as Name=value lines; ParseDetailShow matches them by name, so their order
  // does not matter.
  return {"show", "-p",
          "After,Wants,BindsTo,RequiredBy,Triggers,Before,WantedBy,Conflicts,Requires,ActiveEnterTimestamp,"
          "FragmentPath,ActiveState",
          "--", unit};
}

std::vector<std::string> DetailUnitFileArgs(const std::string& unit) {
  return {"--no-legend", "list-unit-files", "--", unit};
}

std::vector<std::string> ActionArgs(const std::string& verb, const std::string& unit) { return {verb, "--", unit}; }

// ---- parsers ----

std::vector<std::pair<std::string, std::string>> ParseUnitFiles(std::string_view out) {
  std::vector<std::pair<std::string, std::string>> units;
  for (const auto& line : Lines(out)) {
    auto f = Fields(line);
    // Lines with fewer than two fields are skipped; the second field is the enablement state, and
    // any vendor-preset column is ignored.
    if (f.size() < 2) continue;
    units.emplace_back(f[0], f[1]);
  }
  return units;
}

ShowValues ParseShowValues(std::string_view out) {
  ShowValues v;
  for (const auto& line : Lines(out)) {
    std::string_view l = line;
    // Only these four prefixes are kept, and a repeated key keeps its last value; each substr
    // offset is its prefix's length, e.g. 12 for "Description=".
    if (StartsWith(l, "Description=")) v.description = l.substr(12);
    else if (StartsWith(l, "ActiveState=")) v.state = l.substr(12);
    else if (StartsWith(l, "NextElapse=")) v.next_elapse = l.substr(11);
    else if (StartsWith(l, "LastTriggerUSec=")) v.last_trigger = l.substr(16);
  }
  return v;
}

// Blank lines separate blocks. A run of blank lines never yields an empty block, and each kept
// line gets its '\n' back so the block can be split by Lines again.
std::vector<std::string> SplitShowBlocks(std::string_view out) {
  std::vector<std::string> blocks;
  std::string cur;
  for (const auto& line : Lines(out)) {
    if (line.empty()) {
      if (!cur.empty()) blocks.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += line;
    cur += '\n';
  }
  if (!cur.empty()) blocks.push_back(std::move(cur));
  return blocks;
}

// A block matches by its Id or by any blank-separated entry of Names, so a unit asked for by a
// name listed in Names still matches.
bool BlockIsUnit(std::string_view block, std::string_view unit) {
  for (const auto& line : Lines(block)) {
    std::string_view l = line;
    if (StartsWith(l, "Id=") && l.substr(3) == unit) return true;
    if (StartsWith(l, "Names=")) {
      auto names = Fields(l.substr(6));
      if (std::find(names.begin(), names.end(), unit) != names.end()) return true;
    }
  }
  return false;
}

model::ServicesDetailRes ParseDetailShow(std::string_view out) {
  model::ServicesDetailRes r;
  for (const auto& line : Lines(out)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the key is trimmed; the value is everything after the first '=', so a value that
    // contains '=' stays whole.
    std::string name = TrimSpaceText(std::string_view(line).substr(0, eq));
    std::string value = line.substr(eq + 1);
    if (name == "After") r.After = value;
    else if (name == "Before") r.Before = value;
    else if (name == "RequiredBy") r.RequiredBy = value;
    else if (name == "BindsTo") r.BindsTo = value;
    else if (name == "Triggers") r.Triggers = value;
    else if (name == "Wants") r.Wants = value;
    else if (name == "WantedBy") r.WantedBy = value;
    else if (name == "Conflicts") r.Conflicts = value;
    else if (name == "Requires") r.Requires = value;
    else if (name == "ActiveEnterTimestamp") r.ActiveSince = value;
    else if (name == "FragmentPath") r.Path = value;
    else if (name == "ActiveState") r.State = value;
  }
  return r;
}

std::string ParseAutomaticStartup(std::string_view out) {
  // systemd prints a vendor-preset column since v245; older ones do not.
  auto f = Fields(out);
  // "name enabled" gives 2 fields and "name enabled enabled" gives 3; both yield the second field,
  // and any other count yields blank.
  if (f.size() == 2 || f.size() == 3) return f[1];
  return {};
}

std::vector<TimerRow> ParseListTimers(std::string_view out) {
  // Columns: NEXT LEFT LAST PASSED UNIT ACTIVATES. A time is "Tue
  // 2026-12-15 10:05:23 UTC" in the host's zone, whose abbreviation may be
  // of any length or a numeric offset such as "-03" or "+0530"; "passed"
  // may be several words ("1h 2min ago"); unit names may carry "@" and
  // "\x2d" escapes.
#define KVZ_TIMER_TIME R"((?:\w{3} \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (?:[A-Za-z]+|[+-]\d{2}(?::?\d{2})?)|n/a))"
#define KVZ_TIMER_UNIT R"(([\w.@\\:-]+))"
  // Six captures in column order, of which only UNIT, NEXT and LAST are kept; a line the pattern
  // does not match is dropped without an error.
  static const RE2 re("(" KVZ_TIMER_TIME R"() +((?:[\w\d\s:]+)|n/a)(?: left)? +()" KVZ_TIMER_TIME
                      R"() +((?:[\w ]+? ago)|n/a) +)" KVZ_TIMER_UNIT " +" KVZ_TIMER_UNIT);
#undef KVZ_TIMER_TIME
#undef KVZ_TIMER_UNIT
  std::vector<TimerRow> rows;
  for (const auto& line : Lines(out)) {
    std::string next, left, last, passed, unit, activates;
    if (!RE2::PartialMatch(line, re, &next, &left, &last, &passed, &unit, &activates)) continue;
    rows.push_back({TrimSpaceText(unit), TrimSpaceText(next), TrimSpaceText(last)});
  }
  return rows;
}

// ---- operations ----

Result<std::vector<ShowValues>> ShowUnits(const std::vector<std::string>& units, const std::string& properties) {
  // One slot per unit, so results stay lined up with units whichever path fills them.
  std::vector<ShowValues> values(units.size());
  // Only an output-limit error aborts the whole read; any other failure counts as a unit systemctl
  // could not show.
  auto past_bound = [](const utils::RunOutput& out) {
    return !out.status.ok() && out.status.error().is(utils::kExecOutputLimit);
  };
  std::optional<Error> stopped;
  // Stores the parsed values even when the call failed, and returns true only for a successful
  // exit; an output-limit error is kept in stopped.
  auto own_call = [&](size_t i) {
    // Exit status not looked at: whatever it printed is read.
    auto out = RunSystemctl(ShowArgs(units[i], properties), utils::Capture::Stdout);
    if (past_bound(out)) {
      stopped = out.status.error();
      return false;
    }
    values[i] = ParseShowValues(out.output);
    return out.status.ok();
  };

  // systemctl show prints one block per unit in argument order, and stops
  // at the first unit it cannot show (a template such as "getty@.service")
  // with a non-zero status. Blocks are matched to units in order by Id or
  // Names; the unit at which matching stops gets a call of its own, and
  // batching resumes after it. A batch that printed something it should
  // not have (status 0, blocks missing or foreign) is not trusted again; a
  // batch that failed at once is retried only after a single call
  // succeeded, so that a host where every call fails costs one call per
  // unit and one more.
  bool batch_trusted = true;
  bool batch_now = true;
  size_t i = 0;
  while (i < units.size()) {
    if (batch_trusted && batch_now) {
      size_t end = std::min(units.size(), i + kShowBatchUnits);
      std::vector<std::string> part(units.begin() + static_cast<std::ptrdiff_t>(i),
                                    units.begin() + static_cast<std::ptrdiff_t>(end));
      auto out = RunSystemctl(BatchShowArgs(part, properties), utils::Capture::Stdout);
      if (past_bound(out)) return out.status.error();
      auto blocks = SplitShowBlocks(out.output);
      size_t matched = 0;
      while (matched < blocks.size() && i + matched < end && BlockIsUnit(blocks[matched], units[i + matched])) {
        values[i + matched] = ParseShowValues(blocks[matched]);
        ++matched;
      }
      // Example with a batch size of at least four: units a,b,c,d, and systemctl prints a and b,
      // then fails at c. matched is 2, the batch is not complete, the status failed and both
      // blocks matched, so batching stays on; i becomes 2, c gets its own call, and d is then
      // batched.
      const bool complete = i + matched == end && matched == blocks.size();
      i += matched;
      if (complete) continue;
      // Status 0 with too few or foreign blocks, or any block left unmatched, means the output
      // cannot be lined up with the units, so batching stays off for the rest of this read.
      if (out.status.ok() || matched < blocks.size()) batch_trusted = false;
      else if (matched == 0) batch_now = false;
      // All units were matched although extra blocks arrived, so no unit is left for a single
      // call.
      if (i >= units.size()) break;
    }
    // Reached when batching is off, or after a batch stopped short: unit i gets its own call, and
    // a success turns batching back on.
    if (own_call(i)) batch_now = true;
    if (stopped) return *stopped;
    // The unit is passed over even when its call failed; its slot keeps whatever was parsed, which
    // is blank if nothing was.
    ++i;
  }
  return values;
}

Result<std::vector<model::ServiceInfo>> getServiceList() { return UnitList<model::ServiceInfo>("service"); }
Result<std::vector<model::TargetsInfo>> getTargetList() { return UnitList<model::TargetsInfo>("target"); }
Result<std::vector<model::SocketInfo>> getSocketList() { return UnitList<model::SocketInfo>("socket"); }
Result<std::vector<model::PathInfo>> getPathList() { return UnitList<model::PathInfo>("path"); }

// Same steps as UnitList with the timer properties, then a list-timers pass replaces next_run and
// last_trigger for each timer that has a row.
Result<std::vector<model::TimerInfo>> getTimerList() {
  auto out = SystemctlOutput(UnitFilesArgs("timer"));
  if (!out.ok()) return out.error();
  std::vector<model::TimerInfo> list;
  std::vector<std::string> names;
  for (auto& [name, state] : ParseUnitFiles(*out)) {
    model::TimerInfo info;
    info.name = name;
    info.automatic_startup = state;
    names.push_back(name);
    list.push_back(std::move(info));
  }
  auto shown = ShowUnits(names, kTimerProperties);
  if (!shown.ok()) return shown.error();
  const auto& values = *shown;
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].description = values[i].description;
    list[i].state = values[i].state;
    list[i].next_run = values[i].next_elapse;
    list[i].last_trigger = values[i].last_trigger;
  }
  auto timers = SystemctlOutput(ListTimersArgs());
  if (!timers.ok()) return timers.error();
  for (const auto& row : ParseListTimers(*timers)) {
    // Linear search for each row. A row whose unit is not among the unit files is ignored, and if
    // a name appears twice only its first entry is updated.
    auto it = std::find_if(list.begin(), list.end(), [&](const model::TimerInfo& t) { return t.name == row.unit; });
    if (it == list.end()) continue;
    it->next_run = row.next;
    it->last_trigger = row.last;
  }
  return list;
}

Result<model::ServicesDetailRes> getServiceInfo(const std::string& unit) {
  auto out = SystemctlOutput(DetailShowArgs(unit));
  if (!out.ok()) return out.error();
  auto res = ParseDetailShow(*out);
  auto files = SystemctlOutput(DetailUnitFileArgs(unit));
  // A failed enablement lookup is not an error: the detail is returned with AutomaticStartup
  // blank.
  if (files.ok()) res.AutomaticStartup = ParseAutomaticStartup(*files);
  return res;
}

Status startService(const std::string& unit) { return Action("start", unit); }
Status stopService(const std::string& unit) { return Action("stop", unit); }
Status restartService(const std::string& unit) { return Action("restart", unit); }
Status enableService(const std::string& unit) { return Action("enable", unit); }
Status disableService(const std::string& unit) { return Action("disable", unit); }

Status ServicesService::ServicesStopAndDisable(const model::ServicesStopReq& req) const {
  // Stop comes first; if it fails, the unit stays enabled and the stop error is returned.
  if (auto st = stopService(req.ServiceName); !st.ok()) return st;
  return disableService(req.ServiceName);
}

Status ServicesService::ServicesStartAndEnable(const model::ServicesStartReq& req) const {
  // Enable comes first; if it fails, the unit is not started.
  if (auto st = enableService(req.ServiceName); !st.ok()) return st;
  return startService(req.ServiceName);
}

const ServicesService& ServicesServiceApp() {
  static const ServicesService s;
  return s;
}

}  // namespace kvz::services::service
