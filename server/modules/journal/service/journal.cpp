/*
 * Runs journalctl for the three journal reads. Each read first builds an argument vector from its
 * request and runs the program, stdout only, through ListOutput or utils::Run. It then parses the
 * output: JSON lines become entry records, and identifier lines become a sorted list with no
 * duplicates. NullWhenEmpty turns an empty result into an absent list, so the reply carries null.
 */
#include "modules/journal/service/journal.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "utils/file_operations.h"
#include "utils/process.h"
#include "utils/record/json.h"

namespace kvz::journal::service {

namespace {

constexpr const char* kJournalctl = "journalctl";

// Splits the output on '\n', trims each line and decodes it as JSON. Blank lines are skipped, as
// are lines that do not decode, are not objects, or do not fit T. The loop runs while pos <= size
// so that a last line without a newline is still read; for "a\nb" it yields "a" and "b". When the
// text ends in '\n', the final pass sees an empty line and skips it.
template <class T>
std::vector<T> ParseLines(std::string_view out) {
  std::vector<T> entries;
  size_t pos = 0;
  while (pos <= out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) nl = out.size();
    std::string_view line = out.substr(pos, nl - pos);
    pos = nl + 1;
    std::string trimmed = utils::TrimSpaceText(line);
    if (trimmed.empty()) continue;
    // With exceptions off, a malformed line becomes a discarded value instead of throwing, so one
    // bad line does not lose the whole page.
    auto j = nlohmann::json::parse(trimmed, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) continue;
    T e;
    if (!record::FromJson(j, e).ok()) continue;  // binary or repeated fields
    entries.push_back(std::move(e));
  }
  return entries;
}

// The output of a list run. A journal whose entries pass the runner's
// byte bound answers the whole entries read up to it, newest first as
// always: a shorter page, from whose last cursor the client reads on. Any
// other failure is the operation's error.
Result<std::string> ListOutput(std::vector<std::string> args) {
  auto r = utils::Run(utils::Command{kJournalctl, std::move(args), utils::Capture::Stdout, utils::Input::None, {}, {}});
  if (r.status.ok()) return std::move(r.output);
  if (!r.status.error().is(utils::kExecOutputLimit)) return r.status.error();
  // A run stopped at the byte bound can end mid-line. The output is cut back to its last newline
  // so no partial JSON line reaches the parser: "{a}\n{b" keeps "{a}\n". Output with no newline at
  // all is emptied.
  size_t last = r.output.rfind('\n');
  r.output.resize(last == std::string::npos ? 0 : last + 1);
  return std::move(r.output);
}

template <class T>
std::optional<std::vector<T>> NullWhenEmpty(std::vector<T> v) {
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> BuildListArgs(const model::JournalListReq& in) {
  // Works on a copy because a time window overrides the cursor and the page size.
  model::JournalListReq req = in;
  std::vector<std::string> args = {"--no-pager", "-o", "json", "--reverse",
                                   "--priority=" + std::to_string(static_cast<int>(req.PriorityLevel))};
  // A window clears the cursor and forces 200 lines. As a result, the default-lines branch below
  // only runs for JournalListTimeAll.
  if (req.TimeType != model::JournalListTimeAll) {
    args.push_back("--since=" + model::GetTimeFilter(req.TimeType));
    req.Cursor.clear();
    req.PageSize = kTimeWindowLines;
  }
  // The identifier is the value of -t: journalctl takes the next element
  // as the option's value whatever its first character.
  if (!req.ServiceName.empty()) {
    args.push_back("-t");
    args.push_back(req.ServiceName);
  }
  // The page size is capped: 5000 gives --lines=1000. A zero or negative size with no window falls
  // back to kDefaultListLines.
  if (req.PageSize > 0) args.push_back("--lines=" + std::to_string(std::min(req.PageSize, kMaxListLines)));
  else if (req.TimeType == model::JournalListTimeAll) args.push_back("--lines=" + std::to_string(kDefaultListLines));
  if (!req.Cursor.empty()) {
    args.push_back("--show-cursor");
    // Reading resumes after the entry named by the cursor.
    args.push_back("--after-cursor=" + req.Cursor);
  }
  return args;
}

// journalctl prints one SYSLOG_IDENTIFIER value per line.
std::vector<std::string> BuildIdentifierArgs() { return {"--no-pager", "--field=SYSLOG_IDENTIFIER"}; }

std::vector<std::string> BuildListByServiceArgs(const std::vector<std::string>& units) {
  // The 20 entries cover all the named units together. An empty unit list adds no -u, so the
  // output is not narrowed to any unit.
  std::vector<std::string> args = {"--no-pager", "-o", "json", "-n", std::to_string(kServiceListLines), "--reverse"};
  for (const auto& u : units) {
    args.push_back("-u");
    args.push_back(u);
  }
  return args;
}

std::vector<model::LogEntry> ParseJournalOutput(std::string_view out) { return ParseLines<model::LogEntry>(out); }

std::vector<model::LogEntrySingle> ParseJournalOutputSingle(std::string_view out) {
  return ParseLines<model::LogEntrySingle>(out);
}

std::vector<std::string> ParseIdentifiers(std::string_view out) {
  // The set removes repeats and keeps byte order for the returned vector.
  std::set<std::string> ids;  // std::string compares by byte value
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) nl = out.size();
    std::string_view line = out.substr(pos, nl - pos);
    pos = nl + 1;
    // Keeps the first whitespace-free token of each line: "  sshd x" gives "sshd". Lines made only
    // of spaces add nothing.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    size_t b = 0;
    while (b < line.size() && is_space(line[b])) ++b;
    size_t e = b;
    while (e < line.size() && !is_space(line[e])) ++e;
    if (e > b) ids.emplace(line.substr(b, e - b));
  }
  return {ids.begin(), ids.end()};
}

Result<model::JournalListRes> JournalService::JournalGetList(const model::JournalListReq& req) const {
  auto out = ListOutput(BuildListArgs(req));
  if (!out.ok()) return out.error();
  return model::JournalListRes{NullWhenEmpty(ParseJournalOutput(*out))};
}

Result<model::JournalServiceRes> JournalService::JournalGetService() const {
  utils::Command cmd;
  cmd.program = kJournalctl;
  cmd.args = BuildIdentifierArgs();
  cmd.capture = utils::Capture::Stderr;  // collected apart, not used
  auto r = utils::Run(cmd);
  if (!r.status.ok()) return r.status.error();
  return model::JournalServiceRes{NullWhenEmpty(ParseIdentifiers(r.output))};
}

Result<model::JournalListByServiceRes> JournalService::JournalGetListByService(
    const model::JournalListByServiceReq& req) const {
  // An absent ServiceNames is treated the same as an empty list.
  auto out = ListOutput(BuildListByServiceArgs(req.ServiceNames.value_or(std::vector<std::string>{})));
  if (!out.ok()) return out.error();
  return model::JournalListByServiceRes{NullWhenEmpty(ParseJournalOutputSingle(*out))};
}

const JournalService& JournalServiceApp() {
  // The function-local static is built once on first call, and C++ makes that first construction
  // thread-safe.
  static const JournalService s;
  return s;
}

}  // namespace kvz::journal::service
