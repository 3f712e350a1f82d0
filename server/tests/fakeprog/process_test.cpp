#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

using kvz::utils::Capture;
using kvz::utils::Command;
using kvz::utils::Input;


namespace {

Command Sh(const std::string& script, Capture capture = Capture::Stdout) {
  Command c;
  c.program = "sh";
  c.args = {"-c", script};
  c.capture = capture;
  return c;
}

}  // namespace

TEST(ProcessRun, CaptureModes) {
  struct Case {
    Capture capture;
    std::string output, error_output;
  } cases[] = {
      {Capture::Stdout, "out\nout2\n", ""},
      {Capture::Stderr, "out\nout2\n", "err\n"},
      {Capture::Combined, "out\nerr\nout2\n", ""},  // in the order written
      {Capture::None, "", ""},
  };
  for (auto& c : cases) {
    auto r = kvz::utils::Run(Sh("echo out; echo err >&2; echo out2", c.capture));
    ASSERT_TRUE(r.status.ok()) << r.status.error().text();
    EXPECT_EQ(r.output, c.output) << static_cast<int>(c.capture);
    EXPECT_EQ(r.error_output, c.error_output) << static_cast<int>(c.capture);
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(ProcessRun, ExitTexts) {
  auto r = kvz::utils::Run(Sh("echo partial; echo bad >&2; exit 3", Capture::Stderr));
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(), "exit status 3");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "partial\n");
  // Stderr mode: the operation's error is the trimmed standard error, and
  // the exit text stays reachable as its cause.
  auto st = kvz::utils::StderrStatus(r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "bad");
  ASSERT_NE(st.error().cause(), nullptr);
  EXPECT_EQ(st.error().cause()->text(), "exit status 3");

  auto k = kvz::utils::Run(Sh("kill -TERM $$"));
  ASSERT_FALSE(k.status.ok());
  EXPECT_EQ(k.status.error().text(), "signal: terminated");

  auto out = kvz::utils::Output("sh", {"-c", "printf 'a b'; exit 1"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), "exit status 1");
}

TEST(ProcessRun, MissingProgram) {
  auto r = kvz::utils::Run(Command{"kvz-no-such-program", {"x"}, Capture::Stdout, Input::None, {}, {}});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().text(), "exec: \"kvz-no-such-program\": executable file not found in $PATH");
  EXPECT_EQ(kvz::utils::NotFoundProgram(r.status.error()), "kvz-no-such-program");
  // Wrapped by an operation's own text, it is no longer the start error.
  kvz::Error wrapped("failed to lock user account: " + r.status.error().text(), r.status.error());
  EXPECT_FALSE(kvz::utils::NotFoundProgram(wrapped).has_value());
  // The Stderr form of a start failure is empty, as nothing was written.
  auto st = kvz::utils::StderrStatus(kvz::utils::Run(Command{"kvz-no-such-program", {}, Capture::Stderr, Input::None, {}, {}}));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "");
  EXPECT_FALSE(kvz::utils::NotFoundProgram(kvz::Error("exit status 1", std::string(kvz::utils::kExecExit))).has_value());
}

TEST(ProcessRun, TextsWithANulByteAreRefusedBeforeAnythingStarts) {
  kvz::tests::FakePrograms fake;
  fake.Install("useradd");
  fake.PutFirstOnPath();
  const std::string nul("\0", 1);
  struct Case {
    Command cmd;
    std::string text;
  } cases[] = {
      {{"useradd" + nul + "x", {}, Capture::Stdout, Input::None, {}, {}},
       "exec \"useradd\": the program name holds a NUL byte"},
      {{"useradd", {"-m", "--", "root" + nul}, Capture::None, Input::None, {}, {}},
       "exec \"useradd\": argument 3 holds a NUL byte"},
      {{"useradd", {}, Capture::Combined, Input::Text, "pw" + nul + "\n", {}},
       "exec \"useradd\": the standard input holds a NUL byte"},
      {{"useradd", {}, Capture::Stdout, Input::Pipe, nul, {}},
       "exec \"useradd\": the standard input holds a NUL byte"},
      {{"useradd", {}, Capture::Stdout, Input::None, {}, {"TZ=UTC" + nul + "LD_PRELOAD=x"}},
       "exec \"useradd\": an environment entry holds a NUL byte"},
  };
  for (const auto& c : cases) {
    auto r = kvz::utils::Run(c.cmd);
    ASSERT_FALSE(r.status.ok()) << c.text;
    EXPECT_EQ(r.status.error().text(), c.text);
    EXPECT_TRUE(r.status.error().is(kvz::utils::kExecNul));
    EXPECT_FALSE(kvz::utils::NotFoundProgram(r.status.error()).has_value());
  }
  // The Stderr mode tells the refusal, not an empty text.
  auto st = kvz::utils::StderrStatus(
      kvz::utils::Run(Command{"useradd", {"root" + nul}, Capture::Stderr, Input::None, {}, {}}));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "exec \"useradd\": argument 1 holds a NUL byte");
  // An input that is not fed is not looked at.
  EXPECT_TRUE(kvz::utils::Run(Command{"useradd", {}, Capture::None, Input::None, nul, {}}).status.ok());
  EXPECT_EQ(fake.Calls("useradd").size(), 1u);
  // The name cut at the NUL would be found; the whole name is not.
  EXPECT_FALSE(kvz::utils::LookPath("useradd" + nul + "x").has_value());
  EXPECT_TRUE(kvz::utils::LookPath("useradd").has_value());
}

TEST(ProcessRun, StandardInputBothWaysWithoutDeadlock) {
  // More than any pipe buffer in both directions: the runner must feed the
  // input while it drains the output.
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
  for (Input in : {Input::Text, Input::Pipe}) {
    Command c{"cat", {}, Capture::Stdout, in, big, {}};
    auto r = kvz::utils::Run(c);
    ASSERT_TRUE(r.status.ok()) << r.status.error().text();
    EXPECT_EQ(r.output.size(), big.size());
    EXPECT_TRUE(r.output == big);
  }
  // A program that ignores its input and exits does not hang the feeder.
  for (Input in : {Input::Text, Input::Pipe}) {
    auto r = kvz::utils::Run(Command{"true", {}, Capture::Stdout, in, big, {}});
    EXPECT_TRUE(r.status.ok());
  }
}

TEST(ProcessRun, BothStreamsLargeAtOnce) {
  auto r = kvz::utils::Run(Sh("head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; head -c 10 /dev/zero", Capture::Stderr));
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.output.size(), 2000010u);
  EXPECT_EQ(r.error_output.size(), 2000000u);
}

// A program printing past the bound is killed and its output kept up to
// the bound, whichever stream carries it; below the bound nothing changes.
TEST(ProcessRun, OutputPastTheBoundStopsTheProgram) {
  struct Case {
    const char* what;
    Command cmd;
    size_t out, err;  // bytes kept of each stream
  } cases[] = {
      // `yes` never ends by itself: the run returns only because it was killed.
      {"endless stdout", Command{"yes", {}, Capture::Stdout, Input::None, {}, {}, 1000}, 1000, 0},
      {"endless combined", Command{"yes", {}, Capture::Combined, Input::None, {}, {}, 1000}, 1000, 0},
      {"endless stderr", Command{"sh", {"-c", "yes >&2"}, Capture::Stderr, Input::None, {}, {}, 1000}, 0, 1000},
      {"both streams count", Command{"sh", {"-c", "head -c 600 /dev/zero; head -c 600 /dev/zero >&2; exec sleep 30"},
                                     Capture::Stderr, Input::None, {}, {}, 1000}, 600, 400},
      {"input still fed", Command{"cat", {}, Capture::Stdout, Input::Pipe, std::string(1 << 20, 'x'), {}, 4096},
       4096, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = kvz::utils::Run(c.cmd);
    ASSERT_FALSE(r.status.ok());
    EXPECT_TRUE(r.status.error().is(kvz::utils::kExecOutputLimit));
    EXPECT_EQ(r.status.error().text(), "exec \"" + c.cmd.program + "\": output exceeds the limit of " +
                                           std::to_string(c.cmd.output_limit) + " bytes");
    EXPECT_EQ(r.output.size(), c.out);
    EXPECT_EQ(r.error_output.size(), c.err);
    // The Stderr form tells why rather than showing the cut output.
    EXPECT_EQ(kvz::utils::StderrStatus(r).error().text(), r.status.error().text());
  }
  // Exactly the bound is still a whole answer, with the default bound too.
  auto exact = kvz::utils::Run(Command{"head", {"-c", "1000", "/dev/zero"}, Capture::Stdout, Input::None, {}, {}, 1000});
  EXPECT_TRUE(exact.status.ok());
  EXPECT_EQ(exact.output.size(), 1000u);
  auto big = kvz::utils::Output("head", {"-c", std::to_string(kvz::utils::kDefaultOutputLimit + 1), "/dev/zero"});
  ASSERT_FALSE(big.ok());
  EXPECT_TRUE(big.error().is(kvz::utils::kExecOutputLimit));
  EXPECT_TRUE(kvz::utils::Output("head", {"-c", std::to_string(kvz::utils::kDefaultOutputLimit), "/dev/zero"}).ok());
}

TEST(ProcessRun, EnvironmentIsExplicit) {
  kvz::utils::SetEnv("LANG", "C");
  kvz::utils::SetEnv("HOSTNAME", "kvz-test-host");
  Command c = Sh("printf '%s|%s|%s' \"$LANG\" \"$TZ\" \"$HOSTNAME\"");
  c.env = {"TZ=UTC"};
  auto r = kvz::utils::Run(c);
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.output, "en_US.UTF-8|UTC|kvz-test-host");
  kvz::utils::UnsetEnv("HOSTNAME");
}

TEST(ProcessRun, NoDescriptorLeaks) {
  // A descriptor opened without close-on-exec must still not reach the program.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  int high = ::fcntl(leaked, F_DUPFD, 50);
  auto r = kvz::utils::Run(Command{"ls", {"-1", "/proc/self/fd"}, Capture::Stdout, Input::None, {}, {}});
  ::close(leaked);
  ::close(high);
  ASSERT_TRUE(r.status.ok());
  std::istringstream in(r.output);
  std::string fd;
  std::vector<int> fds;
  while (std::getline(in, fd)) fds.push_back(std::stoi(fd));
  for (int f : fds) EXPECT_LE(f, 3) << "descriptor " << f << " reached the program";
}

TEST(FakePrograms, RecordsArgvAndStdinAndReplays) {
  kvz::tests::FakePrograms fake;
  fake.Reply("journalctl", kvz::tests::FakeReply::Out("default\n"));
  fake.ReplyTo("journalctl", {"--field=SYSLOG_IDENTIFIER"}, kvz::tests::FakeReply::Out("ids\n"));
  fake.ReplyWhen("journalctl", {"-x"}, kvz::tests::FakeReply::Err("bad option\n", 1));
  fake.PutFirstOnPath();

  auto a = kvz::utils::Output("journalctl", {"--field=SYSLOG_IDENTIFIER"});
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, "ids\n");
  auto b = kvz::utils::Run(Command{"journalctl", {"-t", "-x", "two words\nand a line"}, Capture::Stderr, Input::Pipe, "fed", {}});
  EXPECT_EQ(b.status.error().text(), "exit status 1");
  EXPECT_EQ(b.error_output, "bad option\n");
  auto c = kvz::utils::Output("journalctl", {});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, "default\n");

  auto calls = fake.Calls("journalctl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"journalctl", "-t", "-x", "two words\nand a line"}));
  EXPECT_EQ(calls[1].stdin_text, "fed");
  EXPECT_EQ(calls[2].args, std::vector<std::string>{});
}

TEST(FakePrograms, OnlyOnPathHidesRealPrograms) {
  kvz::tests::FakePrograms fake;
  fake.Install("date");
  fake.UseOnlyOnPath();
  EXPECT_TRUE(kvz::utils::RunQuiet("date", {}).ok());
  auto r = kvz::utils::RunQuiet("uname", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(kvz::utils::NotFoundProgram(r.error()), "uname");
}
