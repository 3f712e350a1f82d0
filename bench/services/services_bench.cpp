// The service list on a host with 300 unit files, against the fake
// programs it runs.
//
//   cmake --build <dir> --target services_bench && <dir>/server/modules/services/services_bench
//
// Prints the list's time, the time of the same systemctl calls run
// directly (the fake programs themselves), and the time that one show call
// per unit would take.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/services/service/services.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs f the given number of times and returns the fastest wall time. Starting at 1e9 seconds
// makes sure the first run replaces it.
template <class F>
double Best(int rounds, F f) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, Seconds(Clock::now() - t0));
  }
  return best;
}

// Runs each argument list as one systemctl process and ignores the result. The fake program found
// first on PATH answers.
void RunAll(const std::vector<std::vector<std::string>>& calls) {
  for (const auto& args : calls) {
    kvz::utils::Command cmd;
    cmd.program = "systemctl";
    cmd.args = args;
    (void)kvz::utils::Run(cmd);
  }
}

}  // namespace

int main() {
  namespace sv = kvz::services::service;
  constexpr int kUnits = 300;
  std::string files, blocks;
  std::vector<std::string> names;
  for (int i = 0; i < kUnits; ++i) {
    std::string n = "unit" + std::to_string(i) + ".service";
    names.push_back(n);
    // list-unit-files output has one line per unit: name, state, then preset.
    files += n + "                 enabled  enabled\n";
    // Show blocks are separated by a blank line, with none before the first block.
    if (i) blocks += "\n";
    blocks += "Id=" + n + "\nNames=" + n + "\nDescription=Fake unit " + std::to_string(i) + "\nActiveState=active\n";
  }
  kvz::tests::FakePrograms fake;
  fake.ReplyWhen("systemctl", {"list-unit-files"}, kvz::tests::FakeReply::Out(files));
  fake.ReplyWhen("systemctl", {"--property=Id,Names,Description,ActiveState"}, kvz::tests::FakeReply::Out(blocks));
  // Any systemctl call not matched by the two ReplyWhen rules above gets this one-unit answer; the
  // per-unit show calls below rely on it.
  fake.Reply("systemctl", kvz::tests::FakeReply::Out("Description=Fake unit\nActiveState=active\n"));
  // Puts the fake programs first on PATH, so "systemctl" resolves to the fake for both the list
  // and RunAll.
  fake.PutFirstOnPath();

  const int rounds = 5;
  size_t listed = 0;
  double t_list = Best(rounds, [&] {
    auto l = sv::getServiceList();
    listed = l.ok() ? l->size() : 0;
  });
  // Clears the calls recorded during timing and lists once more, so made holds exactly the calls
  // of a single listing.
  fake.ClearCalls("systemctl");
  (void)sv::getServiceList();
  std::vector<std::vector<std::string>> made;
  for (auto& c : fake.Calls("systemctl")) made.push_back(c.args);

  // Replays the same calls with no parsing. The list/fake ratio is the list's own cost on top of
  // the processes it starts.
  double t_fake = Best(rounds, [&] { RunAll(made); });

  // The reference is one unit-files call plus one show per unit, 301 calls in total, timed in a
  // single round.
  std::vector<std::vector<std::string>> per_unit = {sv::UnitFilesArgs("service")};
  for (const auto& n : names) per_unit.push_back(sv::ShowArgs(n, sv::kListProperties));
  double t_per_unit = Best(1, [&] { RunAll(per_unit); });

  std::printf("units listed                         %zu\n", listed);
  std::printf("service list (best of %d)             %.4f s, %zu systemctl calls\n", rounds, t_list, made.size());
  std::printf("the same calls run directly          %.4f s   ratio list/fake %.2f\n", t_fake, t_list / t_fake);
  std::printf("one show call per unit (reference)   %.4f s   %zu calls, ratio per-unit/list %.1f\n", t_per_unit,
              per_unit.size(), t_per_unit / t_list);
  // Exits with 1 unless the list returned all 300 units, so a wrong listing is never mistaken for
  // a fast one.
  return listed == static_cast<size_t>(kUnits) ? 0 : 1;
}
