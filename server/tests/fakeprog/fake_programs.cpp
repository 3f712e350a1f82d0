/*
 * Creates a private temporary directory of fake programs and keeps their canned replies in memory,
 * mirroring them to disk for the separate kvz_fakeprog binary. Each fake is a small shell script
 * that execs that binary with the directory and its own name. The binary appends one line per call
 * to `<name>.calls.jsonl` and answers from `<name>.replies.json`. Every Install/Reply* call
 * rewrites the whole replies file, so a program started later sees all rules added so far. Calls()
 * reads the log back, and the PATH methods save the old value once so the destructor can restore
 * it.
 */
#include "tests/fakeprog/fake_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "utils/process.h"

namespace kvz::tests {

namespace fs = std::filesystem;

namespace {

// The stream is checked after the write, so both a failed open and a failed write throw instead of
// leaving a fake without its script or replies.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Wraps the text in single quotes for /bin/sh, turning each embedded quote into `'\''`. For
// example, `it's` becomes `'it'\''s'`.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

FakePrograms::FakePrograms() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a mutable
  // std::string passed through data().
  std::string tmpl = (fs::temp_directory_path() / "kvz-fakeprog-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

FakePrograms::~FakePrograms() {
  if (path_changed_) {
    if (old_path_) utils::SetEnv("PATH", *old_path_);
    else utils::UnsetEnv("PATH");
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

FakePrograms& FakePrograms::Install(const std::string& name) {
  std::string script = dir_ + "/" + name;
  if (!fs::exists(script)) {
    // Exec replaces the shell, so the binary's exit status and output are the program's. "$@"
    // passes each argument unsplit, even one holding spaces or newlines.
    WriteText(script, "#!/bin/sh\nexec " + ShellQuote(KVZ_FAKEPROG_BIN) + " " + ShellQuote(dir_) + " " +
                          ShellQuote(name) + " \"$@\"\n");
    ::chmod(script.c_str(), 0755);
  }
  // Adds an empty rule list for a new name so that WriteRules still writes "[]". The fake then
  // prints nothing and exits 0, and repeated installs add no duplicate entry.
  bool known = false;
  for (auto& [n, r] : rules_)
    if (n == name) known = true;
  if (!known) rules_.push_back({name, {}});
  WriteRules(name);
  return *this;
}

FakePrograms& FakePrograms::Reply(const std::string& name, FakeReply reply) {
  Install(name);
  for (auto& [n, r] : rules_)
    if (n == name) r.push_back(Rule{std::nullopt, std::nullopt, std::move(reply)});
  WriteRules(name);
  return *this;
}

FakePrograms& FakePrograms::ReplyTo(const std::string& name, std::vector<std::string> args, FakeReply reply) {
  Install(name);
  for (auto& [n, r] : rules_)
    if (n == name) r.push_back(Rule{std::move(args), std::nullopt, std::move(reply)});
  WriteRules(name);
  return *this;
}

FakePrograms& FakePrograms::ReplyWhen(const std::string& name, std::vector<std::string> contains, FakeReply reply) {
  Install(name);
  for (auto& [n, r] : rules_)
    if (n == name) r.push_back(Rule{std::nullopt, std::move(contains), std::move(reply)});
  WriteRules(name);
  return *this;
}

// The order of entries in the file matters because kvz_fakeprog answers with the first entry that
// matches. Within one kind, rules keep the order they were added. For example, after
// Reply(default) and then ReplyTo({"-a"}), the file lists the -a entry first, so a call with
// exactly "-a" never falls through to the default.
void FakePrograms::WriteRules(const std::string& name) {
  nlohmann::json out = nlohmann::json::array();
  // Most specific first: exact argument lists, then "contains", then the
  // default reply.
  for (int pass = 0; pass < 3; ++pass) {
    for (auto& [n, rules] : rules_) {
      if (n != name) continue;
      for (auto& r : rules) {
        // Each rule sets at most one of args and contains, so it maps to pass 0, 1 or 2.
        int kind = r.args ? 0 : r.contains ? 1 : 2;
        if (kind != pass) continue;
        nlohmann::json j;
        if (r.args) j["args"] = *r.args;
        if (r.contains) j["contains"] = *r.contains;
        j["stdout"] = r.reply.stdout_text;
        // stdout_file is written only when set, because the binary treats the key's mere presence
        // as a file to read.
        if (!r.reply.stdout_file.empty()) j["stdout_file"] = r.reply.stdout_file;
        j["stderr"] = r.reply.stderr_text;
        j["status"] = r.reply.status;
        out.push_back(std::move(j));
      }
    }
  }
  WriteText(dir_ + "/" + name + ".replies.json", out.dump());
}

std::vector<FakeCall> FakePrograms::Calls(const std::string& name) const {
  std::vector<FakeCall> calls;
  std::ifstream f(dir_ + "/" + name + ".calls.jsonl");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    FakeCall c;
    c.argv = j["argv"].get<std::vector<std::string>>();
    // Drops argv[0], the program name, so args holds only the arguments. An empty argv yields
    // empty args instead of an out-of-range begin.
    c.args.assign(c.argv.begin() + (c.argv.empty() ? 0 : 1), c.argv.end());
    c.stdin_text = j["stdin"].get<std::string>();
    calls.push_back(std::move(c));
  }
  return calls;
}

// A missing log is not an error, since the error code is discarded. The next call to the program
// starts a fresh file.
void FakePrograms::ClearCalls(const std::string& name) {
  std::error_code ec;
  fs::remove(dir_ + "/" + name + ".calls.jsonl", ec);
}

void FakePrograms::PutFirstOnPath() {
  // PATH is saved only on the first change. A second PutFirstOnPath, or one after UseOnlyOnPath,
  // therefore still builds on the original PATH, and the destructor restores that original.
  if (!path_changed_) old_path_ = utils::GetEnv("PATH");
  path_changed_ = true;
  std::string rest = old_path_ ? *old_path_ : std::string();
  // A PATH of /usr/bin becomes `<dir>:/usr/bin`. An unset or empty PATH becomes just `<dir>`,
  // avoiding a trailing colon.
  utils::SetEnv("PATH", rest.empty() ? dir_ : dir_ + ":" + rest);
}

void FakePrograms::UseOnlyOnPath() {
  if (!path_changed_) old_path_ = utils::GetEnv("PATH");
  path_changed_ = true;
  utils::SetEnv("PATH", dir_);
}

std::string Fixture(const std::string& relative) {
  return std::string(KVZ_FIXTURES_ROOT) + "/" + relative;
}

// A missing file gives an empty string, because inserting a failed file's buffer reads nothing.
std::string ReadFixture(const std::string& relative) {
  std::ifstream f(Fixture(relative), std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace kvz::tests
