// The command line, the configuration-file search and the workspace check,
// in-process; then the built server's refusals and exit statuses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "initialize/flags.h"
#include "initialize/run.h"
#include "tests/kit/kit.h"

namespace kvz::initialize {
namespace {

using testkit::TempDir;

TEST(Flags, TheParserTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> exit;
    std::string config, cmd, err_first_line;
  } cases[] = {
      {{}, {}, "", "", ""},
      {{"-c", "my.yaml"}, {}, "my.yaml", "", ""},
      {{"--c", "my.yaml"}, {}, "my.yaml", "", ""},
      {{"-c=my.yaml"}, {}, "my.yaml", "", ""},
      {{"-c", "-cmd"}, {}, "-cmd", "", ""},  // the next argument is the value, whatever it looks like
      {{"-c", "a", "-c", "b"}, {}, "b", "", ""},
      {{"-c="}, {}, "", "", ""},
      {{"-cmd", "x"}, {}, "", "x", ""},
      {{"plain", "-c", "a"}, {}, "", "", ""},  // options end at the first plain argument
      {{"--", "-c", "a"}, {}, "", "", ""},
      {{"-h"}, 0, "", "", "Usage of server:"},
      {{"-help"}, 0, "", "", "Usage of server:"},
      {{"-x"}, 2, "", "", "flag provided but not defined: -x"},
      {{"--verbose=1"}, 2, "", "", "flag provided but not defined: -verbose"},
      {{"-c"}, 2, "", "", "flag needs an argument: -c"},
      {{"-cmd"}, 2, "", "", "flag needs an argument: -cmd"},
      {{"---c", "x"}, 2, "", "", "bad flag syntax: ---c"},
  };
  for (const auto& c : cases) {
    CommandLine cl;
    FlagOutcome fo = ParseFlags("server", c.args, cl);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(fo.exit_status, c.exit) << label;
    EXPECT_EQ(fo.err_text.substr(0, fo.err_text.find('\n')), c.err_first_line) << label;
    if (!c.exit) {
      EXPECT_EQ(cl.config, c.config) << label;
      EXPECT_EQ(cl.cmd, c.cmd) << label;
    } else if (*c.exit == 2) {
      EXPECT_NE(fo.err_text.find(Usage("server")), std::string::npos) << "usage follows the message";
    }
  }
  EXPECT_EQ(Usage("server"),
            "Usage of server:\n  -c string\n    \tchoose config file.\n  -cmd string\n    \tdo commands\n");
}

// Runs f with the current directory set to dir.
template <class F>
void InDir(const std::string& dir, F f) {
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  f();
  ASSERT_EQ(::chdir(old), 0);
}

// Each case lays out files in a start directory and a fake /etc/rx-wayside, then checks which path
// the search returns and, for a default copy, that the copy exists with the same bytes and mode
// 0600.
TEST(ConfigSearch, OrderAndDefaultCopies) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // "etc/..." lives in the fake /etc/rx-wayside
    std::string want;                // "etc/..." likewise
    std::string copied;              // the file a default copy must have created
  } cases[] = {
      {"local file first", {"config.yaml", "etc/config.yaml", "config-default.yaml"}, "config.yaml", ""},
      {"/etc file before any copy", {"etc/config.yaml", "config-default.yaml"}, "etc/config.yaml", ""},
      {"local default copied", {"config-default.yaml", "etc/config-default.yaml"}, "config.yaml", "config.yaml"},
      {"/etc default copied", {"etc/config-default.yaml"}, "etc/config.yaml", "etc/config.yaml"},
      {"nothing at all", {}, "", ""},
  };
  for (const auto& c : cases) {
    TempDir start, etc;
    // A name starting with "etc/" goes into the fake etc directory with that prefix cut off, so
    // "etc/config.yaml" becomes etc.Join("config.yaml"); any other name goes into start.
    auto place = [&](const std::string& f) {
      return f.rfind("etc/", 0) == 0 ? etc.Join(f.substr(4)) : start.Join(f);
    };
    for (const auto& f : c.files) {
      // Each file begins with its own name, so the byte comparison below can tell which default
      // copy was made.
      std::ofstream(place(f)) << "# " << f << "\nsystem:\n  addr: 1\n";
    }
    // FindConfigPath looks for a relative "config.yaml", so it must run with start as the current
    // directory.
    InDir(start.path(), [&] {
      auto r = FindConfigPath(etc.path());
      ASSERT_TRUE(r.ok()) << c.what;
      // A local answer stays the relative name FindConfigPath returns, while an etc answer is
      // built from etc.path() just as the search builds it from etc_dir.
      std::string want = c.want.rfind("etc/", 0) == 0 ? etc.Join(c.want.substr(4)) : c.want;
      EXPECT_EQ(*r, want) << c.what;
    });
    if (!c.copied.empty()) {
      // The source of a copy is the default file in the same directory as the copy, so "local
      // default copied" compares against start's default even though the etc default also exists.
      std::string def = c.copied.rfind("etc/", 0) == 0 ? etc.Join("config-default.yaml") : start.Join("config-default.yaml");
      std::ifstream a(place(c.copied)), b(def);
      std::stringstream sa, sb;
      sa << a.rdbuf();
      sb << b.rdbuf();
      EXPECT_EQ(sa.str(), sb.str()) << c.what << ": same bytes";
      struct stat st;
      ASSERT_EQ(::stat(place(c.copied).c_str(), &st), 0);
      // Masking with 0777 drops the file-type bits and keeps only the permissions.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    } else {
      // With no copy expected, config.yaml must exist in each directory only if the case placed
      // one there.
      bool had_local = std::find(c.files.begin(), c.files.end(), "config.yaml") != c.files.end();
      EXPECT_EQ(::access(start.Join("config.yaml").c_str(), F_OK) == 0, had_local) << c.what << ": nothing copied";
      EXPECT_EQ(::access(etc.Join("config.yaml").c_str(), F_OK) == 0,
                std::find(c.files.begin(), c.files.end(), "etc/config.yaml") != c.files.end())
          << c.what << ": nothing copied";
    }
  }
}

// Each of the three failing branches must start its error with its own prefix.
TEST(ConfigSearch, CopyFailuresNameTheirStep) {
  TempDir start, etc;
  // A default copy that is a directory cannot be read.
  ASSERT_EQ(::mkdir(start.Join("config-default.yaml").c_str(), 0755), 0);
  InDir(start.path(), [&] {
    auto r = FindConfigPath(etc.path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("read default config error:", 0), 0u) << r.error().text();
  });
  // config.yaml cannot be written where it points.
  TempDir s2;
  std::ofstream(s2.Join("config-default.yaml")) << "system: {}\n";
  // stat follows the dangling link, so config.yaml counts as absent and the search moves on to the
  // default copy, whose write through the link must fail.
  ASSERT_EQ(::symlink("/nonexistent-dir-kvz/config.yaml", s2.Join("config.yaml").c_str()), 0);
  InDir(s2.path(), [&] {
    auto r = FindConfigPath(etc.path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("copy default config error:", 0), 0u) << r.error().text();
  });
  // The /etc copy, likewise, with its own text.
  TempDir s3, etc3;
  std::ofstream(etc3.Join("config-default.yaml")) << "system: {}\n";
  // s3 holds nothing, so the local steps are skipped and only the etc branch can fail.
  ASSERT_EQ(::symlink("/nonexistent-dir-kvz/config.yaml", etc3.Join("config.yaml").c_str()), 0);
  InDir(s3.path(), [&] {
    auto r = FindConfigPath(etc3.path());
    ASSERT_FALSE(r.ok());
    // The double space matches the message text in FindConfigPath exactly.
    EXPECT_EQ(r.error().text().rfind("copy config-default.yaml  as config.yaml in system config error:", 0), 0u)
        << r.error().text();
  });
}

TEST(Workspace, RefusalTexts) {
  TempDir d;
  std::ofstream(d.Join("file")) << "x";
  auto missing = EnterWorkspace(d.Join("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "workspace '" + d.Join("missing") + "' verify failed, please check and try again\n");
  auto file = EnterWorkspace(d.Join("file"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().text(), "workspace '" + d.Join("file") + "' verify failed, please check and try again\n");
  // An empty workspace succeeds without changing directory.
  EXPECT_TRUE(EnterWorkspace("").ok());

  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // Success changes the directory of the whole test process, so the old directory is restored
  // below.
  ASSERT_TRUE(EnterWorkspace(d.path()).ok());
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), d.path());
  ASSERT_EQ(::chdir(old), 0);
}

// ---- the built server ----

// A configuration that starts; extra lines go into the system section.
std::string Good(const std::string& system_extra = "") {
  // Extra lines are appended under the system section, so each one must carry its own two-space
  // indent.
  return "jwt:\n  signing-key: k\n  expires-time: 7d\n  buffer-time: 1d\n"
         "zap:\n  level: info\n  director: log\n  format: console\n"
         "sqlite:\n  path: ./\n"
         "system:\n  addr: 0\n  db-type: sqlite\n" + system_extra;
}

// Each case runs the built binary with d as its working directory and checks the exit status and
// that stdout and stderr contain the given texts.
TEST(ServerBinary, RefusalsAndExitStatuses) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    std::string out, err;  // texts that must appear
  } cases[] = {
      {"help", {"-h"}, {}, 0, "", "  -c string\n    \tchoose config file.\n"},
      {"unknown option", {"-nope"}, {}, 2, "", "flag provided but not defined: -nope\n"},
      {"option without value", {"-c"}, {}, 2, "", "flag needs an argument: -c\n"},
      {"any -cmd value, before the configuration", {"-cmd", "start"}, {{"config.yaml", "system: [broken"}}, 127,
       "command 'start' was not supported...\n", ""},
      {"no configuration at all", {}, {}, 127,
       "no config file specified!\ndefault config path may be ./config.yam /etc/rx-wayside/config.yaml "
       "./config-default.yaml /etc/rx-wayside/config-default.yaml\n",
       ""},
      {"unparsable file", {}, {{"config.yaml", "system: [broken\n"}}, 2, "", "Fatal error config file: While parsing config:"},
      {"-c naming a missing file", {"-c", "other.yaml"}, {{"config.yaml", Good()}}, 2, "config的路径为other.yaml\n",
       "Fatal error config file: open other.yaml: no such file or directory \n"},
      {"workspace is a file", {}, {{"config.yaml", Good("  workspace: notadir\n")}, {"notadir", "x"}},
       127, "workspace 'notadir' verify failed, please check and try again\n", ""},
      {"workspace missing", {}, {{"config.yaml", Good("  workspace: /nonexistent-kvz\n")}}, 127,
       "workspace '/nonexistent-kvz' verify failed, please check and try again\n", ""},
      {"bad token duration", {},
       {{"config.yaml", "jwt:\n  expires-time: forever\n  buffer-time: 1d\nzap:\n  director: log\n"}}, 2, "", "forever"},
      {"bad buffer duration", {},
       {{"config.yaml", "jwt:\n  expires-time: 7d\n  buffer-time: soon\nzap:\n  director: log\n"}}, 2, "", "soon"},
  };
  for (const auto& c : cases) {
    TempDir d;
    SCOPED_TRACE(c.what);
    for (const auto& [name, text] : c.files) d.Write(name, text);
    std::vector<std::string> argv{testkit::ServerBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testkit::RunProgram(argv, d.path());
    EXPECT_EQ(r.status, c.status) << c.what << "\nout: " << r.out << "\nerr: " << r.err;
    // An empty expected text always passes, because find("") returns 0.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\nout: " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\nerr: " << r.err;
  }
}

// Only a config-default.yaml is present, so start-up must copy it to config.yaml, keep serving,
// and exit with status 0 on SIGTERM.
TEST(ServerBinary, FirstStartCopiesTheDefaultStaysUpAndStopsWithZero) {
  TempDir d;
  std::ifstream def(std::string(KVZ_SOURCE_DIR) + "/server/config-default.yaml");
  std::stringstream ss;
  ss << def.rdbuf();
  std::string text = ss.str();
  // The listening port of the default would clash with other tests.
  auto pos = text.find("  addr: 8888");
  ASSERT_NE(pos, std::string::npos);
  // 12 is the length of "  addr: 8888", so exactly that text becomes "  addr: 0".
  text.replace(pos, 12, "  addr: 0");
  d.Write("config-default.yaml", text);

  testkit::ServerProcess p({}, d.path());
  // The loop polls up to 200 times at 25 ms, about 5 s, for "log" to appear in d.
  for (int i = 0; i < 200 && ::access(d.Join("log").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(::access(d.Join("log").c_str(), F_OK), 0) << p.Output();
  // The extra 300 ms lets a late refusal end the process before Running is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(p.Running()) << p.Output();
  // The copy must equal the patched default byte for byte.
  EXPECT_EQ(d.Read("config.yaml"), text);
  EXPECT_NE(p.Output().find("config的路径为config.yaml"), std::string::npos) << p.Output();
  p.Signal(SIGTERM);
  // Status 0 is what runService returns after a graceful stop.
  EXPECT_EQ(p.Wait(), 0) << p.Output();
}

}  // namespace
}  // namespace kvz::initialize
