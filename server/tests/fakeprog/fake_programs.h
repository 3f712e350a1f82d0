#pragma once
// Fake host programs for tests.
//
// A FakePrograms owns a temporary directory of stand-in programs. Each one
// records every call (argument vector and standard input) and replays the
// canned reply chosen for it; PutFirstOnPath() puts the directory in front
// of PATH for this process and every program it runs, UseOnlyOnPath() makes
// it the whole PATH (so that a program not faked is "not installed"). The
// previous PATH comes back when the object is destroyed.
//
//   kvz::tests::FakePrograms fake;
//   fake.Reply("journalctl", kvz::tests::FakeReply::File(Fixture("journalctl/list.json")));
//   fake.PutFirstOnPath();
//   ... run the operation ...
//   EXPECT_EQ(fake.Calls("journalctl").at(0).args, (std::vector<std::string>{...}));
#include <optional>
#include <string>
#include <vector>

namespace kvz::tests {

struct FakeReply {
  std::string stdout_text;
  std::string stdout_file;  // when set, standard output is this file's content
  std::string stderr_text;
  int status = 0;

  static FakeReply Out(std::string text, int status = 0) { return {std::move(text), {}, {}, status}; }
  static FakeReply File(std::string path, int status = 0) { return {{}, std::move(path), {}, status}; }
  static FakeReply Err(std::string text, int status) { return {{}, {}, std::move(text), status}; }
};

struct FakeCall {
  std::vector<std::string> argv;  // argv[0] is the program name
  std::vector<std::string> args;  // the arguments alone
  std::string stdin_text;
};

class FakePrograms {
 public:
  FakePrograms();
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  // Installs the program (silent, status 0 unless a reply says otherwise).
  FakePrograms& Install(const std::string& name);
  // The reply for any call that no more specific reply matches.
  FakePrograms& Reply(const std::string& name, FakeReply reply);
  // The reply for a call with exactly these arguments.
  FakePrograms& ReplyTo(const std::string& name, std::vector<std::string> args, FakeReply reply);
  // The reply for a call whose arguments include each of these.
  FakePrograms& ReplyWhen(const std::string& name, std::vector<std::string> contains, FakeReply reply);

  std::vector<FakeCall> Calls(const std::string& name) const;
  void ClearCalls(const std::string& name);

  void PutFirstOnPath();
  void UseOnlyOnPath();

  const std::string& Dir() const { return dir_; }

 private:
  struct Rule {
    std::optional<std::vector<std::string>> args;
    std::optional<std::vector<std::string>> contains;
    FakeReply reply;
  };
  void WriteRules(const std::string& name);

  std::string dir_;
  std::optional<std::string> old_path_;
  bool path_changed_ = false;
  std::vector<std::pair<std::string, std::vector<Rule>>> rules_;
};

// The path of a fixture file under server/tests/fixtures/.
std::string Fixture(const std::string& relative);
// A fixture's content (empty when missing; the test then fails on its data).
std::string ReadFixture(const std::string& relative);

}  // namespace kvz::tests
