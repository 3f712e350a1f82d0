/*
 * Tests the logger from the zap section through to the files it writes. Each fixture test runs in
 * a fresh temporary directory with TZ set to UTC. It uses an injected clock fixed at 2024-01-02
 * 14:03:09.042 and a console sink that collects copies into a string. These tests cover level
 * filtering, file layout, the two formats, day rollover, the console copy, caller text, panics and
 * exits, concurrent writes and max-age pruning. The ZapEncoder tests call the time, level-text and
 * field helpers directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utime.h>

#include "core/internal/zap.h"
#include "core/zap.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using kvz::config::LevelEncoder;
using kvz::global::Level;
namespace internal = kvz::core::internal;

namespace {

// Binary mode, so the bytes compare exactly against the expected lines.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// 2024-01-02 14:03:09.042 UTC.
system_clock::time_point At(int day = 2, int hour = 14) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = 3;
  tm.tm_sec = 9;
  // timegm reads the fields as UTC, so the instant is the same whatever TZ is set to.
  return system_clock::from_time_t(timegm(&tm)) + milliseconds(42);
}

class ZapTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    std::string tmpl = (fs::temp_directory_path() / "kvz-zap-XXXXXX").string();
    // mkdtemp fills in the X's and creates the directory, giving each test its own root that
    // TearDown removes.
    root_ = ::mkdtemp(tmpl.data());
    now_ = At();
  }
  void TearDown() override { fs::remove_all(root_); }

  kvz::config::Zap Section(std::string level, std::string format = "console") {
    kvz::config::Zap z;
    z.Level = std::move(level);
    z.Format = std::move(format);
    z.Director = (root_ / "log").string();
    z.EncodeLevel = "LowercaseLevelEncoder";
    return z;
  }

  std::shared_ptr<kvz::global::Logger> Build(kvz::config::Zap& z) {
    kvz::core::ZapOptions o;
    // Every core reads now_ through this clock, so a test can move to another day by assigning
    // now_.
    o.clock = [this] { return now_.load(); };
    o.console = [this](std::string_view s) {
      std::lock_guard lk(console_mu_);
      console_ += s;
    };
    // The directory announcement goes to the real standard output, so it is captured here while
    // the logger is built.
    testing::internal::CaptureStdout();
    auto logger = kvz::core::Zap(z, o);
    printed_ = testing::internal::GetCapturedStdout();
    return logger;
  }

  fs::path Day(const std::string& date, const std::string& level) { return root_ / "log" / date / (level + ".log"); }

  fs::path root_;
  std::atomic<system_clock::time_point> now_;
  std::mutex console_mu_;
  std::string console_;
  std::string printed_;
};

}  // namespace

TEST_F(ZapTest, WarnInCapitalsWritesWarnAndAboveOneFilePerLevel) {
  auto z = Section("WARN");
  auto log = Build(z);
  // Building the logger lower-cases the section's level in place.
  EXPECT_EQ(z.Level, "warn");
  // The log directory did not exist yet, so building announces its creation once.
  EXPECT_EQ(printed_, "create " + (root_ / "log").string() + " directory\n");

  log->Debug("d");
  log->Info("i");
  log->Warn("w msg", {kvz::global::String("k", "v")});
  log->Error("e");
  log->DPanic("dp");

  // Debug and info are below warn, so no file is created for them at all.
  EXPECT_FALSE(fs::exists(Day("2024-01-02", "debug")));
  EXPECT_FALSE(fs::exists(Day("2024-01-02", "info")));
  EXPECT_EQ(ReadFile(Day("2024-01-02", "warn")), "2024/01/02 - 14:03:09.042\twarn\tw msg\t{\"k\":\"v\"}\n");
  EXPECT_EQ(ReadFile(Day("2024-01-02", "error")), "2024/01/02 - 14:03:09.042\terror\te\n");
  EXPECT_EQ(ReadFile(Day("2024-01-02", "dpanic")), "2024/01/02 - 14:03:09.042\tdpanic\tdp\n");
  EXPECT_TRUE(console_.empty());
}

TEST_F(ZapTest, LevelNamesGiveTheirCores) {
  // Each count is the number of levels from the named one up to fatal. A name that is not a level,
  // including the empty one, counts from debug, which gives 7. Names match regardless of case, as
  // "Warn" and "FATAL" show.
  const std::pair<const char*, size_t> cases[] = {
      {"debug", 7}, {"info", 6}, {"Warn", 5}, {"error", 4}, {"dpanic", 3},
      {"panic", 2}, {"FATAL", 1}, {"verbose", 7}, {"", 7},
  };
  for (const auto& [name, count] : cases) {
    internal::ZapEnv env{Section(name), {}, {}};
    EXPECT_EQ(internal::GetZapCores(env).size(), count) << name;
  }
}

TEST_F(ZapTest, ErrorLevelWritesNoWarnFile) {
  auto z = Section("error");
  auto log = Build(z);
  log->Warn("w");
  log->Error("e");
  EXPECT_FALSE(fs::exists(Day("2024-01-02", "warn")));
  EXPECT_TRUE(fs::exists(Day("2024-01-02", "error")));
}

TEST_F(ZapTest, UnknownLevelWritesDebug) {
  auto z = Section("verbose");
  auto log = Build(z);
  // An unknown name is left as written, unlike "WARN" above.
  EXPECT_EQ(z.Level, "verbose");
  log->Debug("d");
  EXPECT_EQ(ReadFile(Day("2024-01-02", "debug")), "2024/01/02 - 14:03:09.042\tdebug\td\n");
}

TEST_F(ZapTest, EntriesFollowTheClockIntoNewDays) {
  auto z = Section("info");
  auto log = Build(z);
  log->Info("first");
  log->Error("other level, same day");
  // Midnight of the next day in UTC. The next info write sees a new date and opens a file under
  // 2024-01-03 instead of appending to the open one.
  now_ = At(3, 0);
  log->Info("second");
  EXPECT_EQ(ReadFile(Day("2024-01-02", "info")), "2024/01/02 - 14:03:09.042\tinfo\tfirst\n");
  // The error written before the change still went to the error file of the first day.
  EXPECT_TRUE(fs::exists(Day("2024-01-02", "error")));
  EXPECT_EQ(ReadFile(Day("2024-01-03", "info")), "2024/01/03 - 00:03:09.042\tinfo\tsecond\n");
}

TEST_F(ZapTest, JsonOnlyForLowerCaseJson) {
  {
    auto z = Section("info", "json");
    auto log = Build(z);
    log->Info("m", {kvz::global::Int("n", -3), kvz::global::Duration("took", milliseconds(1500)),
                    kvz::global::Err("boom"), kvz::global::Any("obj", "{\"a\":[1,2]}"),
                    kvz::global::Bool("ok", true), kvz::global::Float("f", 100.0)});
    // Err is written under the key "error"; Any inserts its JSON text unescaped; the 1500 ms
    // duration becomes 1.5; the float 100.0 prints as 100.
    EXPECT_EQ(ReadFile(Day("2024-01-02", "info")),
              "{\"level\":\"info\",\"time\":\"2024/01/02 - 14:03:09.042\",\"message\":\"m\",\"n\":-3,"
              "\"took\":1.5,\"error\":\"boom\",\"obj\":{\"a\":[1,2]},\"ok\":true,\"f\":100}\n");
  }
  // Removing the directory makes the second logger create it again, so each block reads only its
  // own file.
  fs::remove_all(root_ / "log");
  {
    auto z = Section("info", "JSON");
    auto log = Build(z);
    log->Info("m", {kvz::global::Duration("took", microseconds(250))});
    // An upper-case "JSON" falls back to console lines, and the 250 µs duration becomes 0.00025.
    EXPECT_EQ(ReadFile(Day("2024-01-02", "info")), "2024/01/02 - 14:03:09.042\tinfo\tm\t{\"took\":0.00025}\n");
  }
}

TEST_F(ZapTest, LogInConsoleCopiesEachEntryOnce) {
  auto z = Section("info");
  z.LogInConsole = true;
  auto log = Build(z);
  log->Info("hello");
  // A filtered-out entry reaches neither the console copy nor any file.
  log->Debug("dropped");
  const std::string line = "2024/01/02 - 14:03:09.042\tinfo\thello\n";
  EXPECT_EQ(console_, line);
  EXPECT_EQ(ReadFile(Day("2024-01-02", "info")), line);
}

TEST_F(ZapTest, ShowLineAddsTheCaller) {
  auto z = Section("info");
  z.ShowLine = true;
  z.Prefix = "[KVZ]";
  auto log = Build(z);
  // Records the line of the next statement, which is the caller the encoder should report.
  int line = __LINE__ + 1;
  log->Info("here");
  std::string want = "[KVZ]2024/01/02 - 14:03:09.042\tinfo\t" + std::string(__FILE__) + ":" +
                     std::to_string(line) + "\there\n";
  EXPECT_EQ(ReadFile(Day("2024-01-02", "info")), want);
}

TEST_F(ZapTest, ExistingDirectoryIsNotAnnounced) {
  // With the directory already there, building prints nothing.
  fs::create_directories(root_ / "log");
  auto z = Section("info");
  auto log = Build(z);
  EXPECT_EQ(printed_, "");
}

TEST_F(ZapTest, PanicThrowsAfterWriting) {
  auto z = Section("info");
  auto log = Build(z);
  EXPECT_THROW(log->Panic("oops"), std::runtime_error);
  // The panic entry is written before the exception escapes.
  EXPECT_EQ(ReadFile(Day("2024-01-02", "panic")), "2024/01/02 - 14:03:09.042\tpanic\toops\n");
}

TEST_F(ZapTest, FatalExitsOneAfterWriting) {
  // The child forks from here, so it writes into this test's directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto z = Section("info");
  auto log = Build(z);
  EXPECT_EXIT(log->Fatal("bye"), testing::ExitedWithCode(1), "");
  // The fatal level passed to Log exits the same way as Fatal.
  EXPECT_EXIT(log->Log(Level::Fatal, "bye again"), testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(Day("2024-01-02", "fatal")),
            "2024/01/02 - 14:03:09.042\tfatal\tbye\n2024/01/02 - 14:03:09.042\tfatal\tbye again\n");
}

TEST_F(ZapTest, ConcurrentEntriesNeverMix) {
  auto z = Section("info", "json");
  auto log = Build(z);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        log->Info("entry", {kvz::global::Int("t", t), kvz::global::String("pad", std::string(300, 'p'))});
    });
  for (auto& th : threads) th.join();
  std::istringstream in(ReadFile(Day("2024-01-02", "info")));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_EQ(line.front(), '{');
    ASSERT_EQ(line.back(), '}');
    // t is a single digit from 0 to 7, so every line has the length of this template plus the 300
    // pad bytes. Any mixed or split line would fail this check or change the line count.
    ASSERT_EQ(line.size(), std::string("{\"level\":\"info\",\"time\":\"2024/01/02 - 14:03:09.042\","
                                       "\"message\":\"entry\",\"t\":0,\"pad\":\"\"}").size() + 300);
  }
  EXPECT_EQ(lines, 8 * 200);
}

TEST_F(ZapTest, MaxAgePrunesOldFilesOfTheSameLevel) {
  auto make = [&](const std::string& date, const std::string& level, system_clock::time_point mtime) {
    fs::create_directories(root_ / "log" / date);
    std::ofstream(Day(date, level)) << "old\n";
    struct utimbuf ut;
    // The age check uses modification times, so each file is backdated rather than relying on its
    // directory's date.
    ut.actime = ut.modtime = system_clock::to_time_t(mtime);
    ::utime(Day(date, level).c_str(), &ut);
  };
  make("2023-12-20", "info", At() - hours(24 * 13));  // older than 7 days
  make("2023-12-27", "info", At() - hours(24 * 6));   // within 7 days
  make("2023-12-20", "error", At() - hours(24 * 13)); // another level: not this writer's
  // This directory holds only this file, so it disappears once the file is removed.
  make("2023-12-10", "info", At() - hours(24 * 23));  // whole directory goes
  // "notes" is not a date name, so its file is kept even with a modification time at the epoch.
  fs::create_directories(root_ / "log" / "notes");
  std::ofstream(root_ / "log" / "notes" / "info.log") << "kept\n";
  struct utimbuf ut{0, 0};
  ::utime((root_ / "log" / "notes" / "info.log").c_str(), &ut);

  auto z = Section("info");
  // A max-age of 0 or less means the writer keeps 7 days of files.
  z.MaxAge = 0;  // 7 days
  auto log = Build(z);
  log->Info("now");
  // Thirteen days exceeds seven, so this file is removed; the six-day file survives.
  EXPECT_FALSE(fs::exists(Day("2023-12-20", "info")));
  EXPECT_TRUE(fs::exists(Day("2023-12-27", "info")));
  // Only files with this writer's own name are pruned, so the error file of the same old day
  // stays.
  EXPECT_TRUE(fs::exists(Day("2023-12-20", "error")));
  EXPECT_FALSE(fs::exists(root_ / "log" / "2023-12-10"));
  EXPECT_TRUE(fs::exists(root_ / "log" / "notes" / "info.log"));

  // A longer max-age keeps what 7 days would remove.
  make("2023-12-20", "warn", At() - hours(24 * 13));
  auto z2 = Section("info");
  z2.MaxAge = 30;
  auto log2 = Build(z2);
  // This write opens today's warn file, which prunes warn files older than 30 days. A 13-day-old
  // warn file is therefore kept.
  log2->Warn("now");
  EXPECT_TRUE(fs::exists(Day("2023-12-20", "warn")));
}

TEST(ZapEncoder, TimeLayoutInTheLocalZone) {
  ::setenv("TZ", "XYZ-8", 1);  // eight hours east of UTC, no zone files needed
  ::tzset();
  EXPECT_EQ(internal::CustomTimeEncoder(At(), ""), "2024/01/02 - 22:03:09.042");
  // 20:03 UTC plus eight hours crosses midnight, so the local date moves to January 3, and
  // LocalDate agrees with it.
  EXPECT_EQ(internal::CustomTimeEncoder(At(2, 20), "pre "), "pre 2024/01/03 - 04:03:09.042");
  EXPECT_EQ(internal::LocalDate(At(2, 20)), "2024-01-03");
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // 00:03:09.042 minus 42 ms plus 7 ms gives .007, which checks the zero-padded milliseconds.
  EXPECT_EQ(internal::CustomTimeEncoder(At(2, 0) - milliseconds(42) + milliseconds(7), ""), "2024/01/02 - 00:03:09.007");
}

TEST(ZapEncoder, LevelTexts) {
  EXPECT_EQ(internal::LevelText(Level::Info, LevelEncoder::Lowercase), "info");
  EXPECT_EQ(internal::LevelText(Level::DPanic, LevelEncoder::Capital), "DPANIC");
  EXPECT_EQ(internal::LevelText(Level::Info, LevelEncoder::LowercaseColor), "\x1b[34minfo\x1b[0m");
  EXPECT_EQ(internal::LevelText(Level::Warn, LevelEncoder::CapitalColor), "\x1b[33mWARN\x1b[0m");
  EXPECT_EQ(internal::LevelText(Level::Fatal, LevelEncoder::CapitalColor), "\x1b[31mFATAL\x1b[0m");

  // The names match exactly and case-sensitively; anything else, including the empty name, falls
  // back to lowercase.
  const std::pair<const char*, LevelEncoder> names[] = {
      {"LowercaseLevelEncoder", LevelEncoder::Lowercase},
      {"LowercaseColorLevelEncoder", LevelEncoder::LowercaseColor},
      {"CapitalLevelEncoder", LevelEncoder::Capital},
      {"CapitalColorLevelEncoder", LevelEncoder::CapitalColor},
      {"capitalLevelEncoder", LevelEncoder::Lowercase},
      {"", LevelEncoder::Lowercase},
  };
  for (const auto& [name, want] : names) {
    kvz::config::Zap z;
    z.EncodeLevel = name;
    EXPECT_EQ(z.ZapEncodeLevel(), want) << name;
  }
}

TEST(ZapEncoder, JsonStringEscapes) {
  // Keys and values escaped as the record codec escapes strings; <, > and &
  // stay as they are, since log lines are not read by a browser.
  EXPECT_EQ(internal::FieldsJson({kvz::global::String("k\"\n", "q\"b\\n\n\t\x01 中 \xff <a&b>")}),
            "{\"k\\\"\\n\":\"q\\\"b\\\\n\\n\\t\\u0001 中 \xef\xbf\xbd <a&b>\"}");
  EXPECT_EQ(internal::FieldsJson({}), "{}");
  EXPECT_EQ(internal::FieldsJson({kvz::global::Float("x", 0.1), kvz::global::Float("big", 1e21),
                                  kvz::global::Float("nan", std::nan(""))}),
            "{\"x\":0.1,\"big\":1000000000000000000000,\"nan\":\"NaN\"}");
}
