/*
 * Unit tests for small helpers: MD5 digests and file hashing, the path check, removing a code line
 * from a file, MaheHump's hyphen-to-camel-case conversion, bcrypt hashing and checking, Reload,
 * host metric parsing with its JSON keys, and log cutting. File-based tests make a private
 * directory through TempDir and write fixtures with WriteFile, so each case starts from known
 * content and leaves nothing behind. The Reload test puts a shell script named kill first on PATH
 * to record the arguments instead of signalling the test process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/auto_clear_code.h"
#include "utils/bcrypt.h"
#include "utils/directory.h"
#include "utils/host_metrics.h"
#include "utils/hump.h"
#include "utils/md5.h"
#include "utils/quote.h"
#include "utils/record/json.h"
#include "utils/reload.h"

namespace fs = std::filesystem;
using namespace kvz::utils;

namespace {

// Owns a directory made by mkdtemp and removes it, with everything inside, when destroyed.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kvz-utils-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  // The stream is a temporary, closed at the end of this statement, so the chmod below acts on the
  // complete file and can set the executable bit regardless of the umask.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(Md5, DigestsAndCheck) {
  EXPECT_EQ(MD5V(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5V("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Digests cover embedded zero bytes, so the three-byte input must differ from "a".
  EXPECT_EQ(MD5V(std::string("a\0b", 3)), MD5V(std::string("a\0b", 3)));
  EXPECT_NE(MD5V(std::string("a\0b", 3)), MD5V("a"));
  EXPECT_TRUE(CheckMd5("abc", "900150983cd24fb0d6963f7d28e17f72"));
  // CheckMd5 compares case-sensitively, so the upper-case digest is rejected.
  EXPECT_FALSE(CheckMd5("abc", "900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_FALSE(CheckMd5("abd", "900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Md5, ComputerMd5PrintsTheDigestBytes) {
  TempDir dir;
  WriteFile(dir / "f", "abc");
  testing::internal::CaptureStdout();
  auto got = ComputerMd5(dir / "f");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "900150983cd24fb0d6963f7d28e17f72");
  // ComputerMd5 also prints the raw digest bytes as decimal numbers in brackets.
  EXPECT_EQ(out, "[144 1 80 152 60 210 79 176 214 150 63 125 40 225 127 114]\n");

  // Larger than one read buffer.
  std::string big(200000, 'x');
  WriteFile(dir / "big", big);
  testing::internal::CaptureStdout();
  auto got_big = ComputerMd5(dir / "big");
  testing::internal::GetCapturedStdout();
  // The file's digest must equal the in-memory one, so reading in chunks must not change the
  // result.
  EXPECT_EQ(*got_big, MD5V(big));

  auto missing = ComputerMd5(dir / "none");
  EXPECT_FALSE(missing.ok());
}

TEST(PathExists, Cases) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  auto d = PathExists(dir.path());
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(*d);
  auto missing = PathExists(dir / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  auto file = PathExists(dir / "file");
  // A regular file at the path is an error with a fixed text, not a true or false answer.
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().text(), "存在同名文件");
  // A path through a regular file cannot be looked at: an error, not "missing".
  EXPECT_FALSE(PathExists(dir / "file/sub").ok());
}

TEST(AutoClearCode, Cases) {
  struct Case {
    const char* name;
    std::string before;
    std::string code;
    std::string after;  // file content afterwards
    const char* err;
  };
  // Only a whole line equal to code after trimming blanks is removed, only the first such line,
  // and its line break goes with it; CRLF endings survive. A match on a last line without a break
  // counts as not found.
  const Case cases[] = {
      {"middle line with blanks", "a\n  x \t\nb\n", "x", "a\nb\n", nullptr},
      {"first match only", "x\nx\n", "x", "x\n", nullptr},
      {"chinese line", "a\n  中文代码行\nb\n", "中文代码行", "a\nb\n", nullptr},
      {"crlf line", "a\r\nx\r\nb\r\n", "x", "a\r\nb\r\n", nullptr},
      {"last line without break", "a\nx", "x", "a\nx", "未找到内容"},
      {"no match", "a\nb\n", "x", "a\nb\n", "未找到内容"},
      {"part of a line", "ax\n", "x", "ax\n", "未找到内容"},
      {"empty file", "", "x", "", "未找到内容"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "src.go", c.before);
    auto st = AutoClearCode(dir / "src.go", c.code);
    if (c.err) {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error().text(), c.err) << c.name;
    } else {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    }
    // Content is checked in the error cases too, which shows that a failure leaves the file
    // unchanged.
    EXPECT_EQ(ReadFile(dir / "src.go"), c.after) << c.name;
  }
  TempDir dir;
  EXPECT_FALSE(AutoClearCode(dir / "missing.go", "x").ok());
}

TEST(MaheHump, Table) {
  // Each hyphen is dropped and the next character upper-cased. Doubled hyphens collapse, a digit
  // or non-ASCII letter after a hyphen stays as it is, and spaces and underscores are not
  // separators.
  const std::pair<const char*, const char*> cases[] = {
      {"sys-user-info", "sysUserInfo"},
      {"a-b-c", "aBC"},
      {"", ""},
      {"plain", "plain"},
      {"Sys-user", "SysUser"},
      {"-x", "X"},
      {"a--b", "aB"},
      {"a-b c", "aB C"},
      {"a-b_c", "aB_c"},
      {"a-1b", "a1b"},
      {"a-é", "aé"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(MaheHump(in), want) << in;
}

TEST(Bcrypt, RoundTrip) {
  auto h = BcryptHash("907358");
  ASSERT_TRUE(h.ok()) << h.error().text();
  // A bcrypt hash is 60 characters long, and the prefix gives the 2a variant with cost 10.
  EXPECT_EQ(h->size(), 60u);
  EXPECT_EQ(h->substr(0, 7), "$2a$10$");
  EXPECT_TRUE(BcryptCheck("907358", *h));
  EXPECT_FALSE(BcryptCheck("907359", *h));
  EXPECT_FALSE(BcryptCheck("", *h));
  auto again = BcryptHash("907358");
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*h, *again);  // a fresh salt each time
}

TEST(Bcrypt, HashesWrittenElsewhere) {
  // Hashes made by other implementations, including the 2b and 2y prefixes, must verify, and one
  // extra password character must not.
  const std::pair<const char*, const char*> known[] = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
      {"U*U", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"rasmuslerdorf", "$2y$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a"},
  };
  for (const auto& [pw, hash] : known) {
    EXPECT_TRUE(BcryptCheck(pw, hash)) << hash;
    EXPECT_FALSE(BcryptCheck(std::string(pw) + "x", hash)) << hash;
  }
}

TEST(Bcrypt, NonBcryptTextsMatchNothing) {
  EXPECT_FALSE(BcryptCheck("", ""));
  EXPECT_FALSE(BcryptCheck("abc", "abc"));
  // An MD5-crypt hash of "password" is not accepted as a password hash here.
  EXPECT_FALSE(BcryptCheck("password", "$1$saltsalt$qjXMvbEw8oaL.CzflDugX/"));
  // This is the first accepted hash above with one character missing, and it must be rejected.
  EXPECT_FALSE(BcryptCheck("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOe"));
  // A password containing a zero byte cannot be hashed.
  EXPECT_FALSE(BcryptHash(std::string("a\0b", 3)).ok());
}

TEST(Reload, RunsKillWithTheOwnPid) {
  TempDir dir;
  std::string log = dir / "args";
  // The fake kill writes its arguments to log and exits 0.
  WriteFile(dir / "kill", "#!/bin/sh\necho \"$@\" > " + log + "\nexit 0\n", 0755);
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);
  auto ok = Reload();
  // In the second run, a kill that exits 3 must surface as "exit status 3".
  WriteFile(dir / "kill", "#!/bin/sh\nexit 3\n", 0755);
  auto failed = Reload();
  ::setenv("PATH", dir.path().c_str(), 1);
  // With PATH holding only the temporary directory and the script removed, no kill can be found.
  fs::remove(dir / "kill");
  auto missing = Reload();
  ::setenv("PATH", old_path.c_str(), 1);

  EXPECT_TRUE(ok.ok()) << ok.error().text();
  // The arguments must be "-1" and this process's own pid.
  EXPECT_EQ(ReadFile(log), "-1 " + std::to_string(::getpid()) + "\n");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "exit status 3");
  ASSERT_FALSE(missing.ok());
}

TEST(HostMetrics, CountPhysicalCores) {
  // Two sockets, two cores each, two threads per core.
  std::string info;
  int proc = 0;
  for (int socket = 0; socket < 2; ++socket)
    for (int core = 0; core < 2; ++core)
      for (int thread = 0; thread < 2; ++thread)
        info += "processor\t: " + std::to_string(proc++) + "\nphysical id\t: " + std::to_string(socket) +
                "\ncore id\t\t: " + std::to_string(core) + "\n\n";
  // There are eight processors but only four distinct pairs of physical id and core id.
  EXPECT_EQ(CountPhysicalCores(info), 4);
  // Without topology keys (some virtual machines and ARM hosts) every processor counts.
  EXPECT_EQ(CountPhysicalCores("processor\t: 0\nBogoMIPS\t: 50\n\nprocessor\t: 1\n"), 2);
}

TEST(HostMetrics, ProcStatAndPercent) {
  const char* before =
      "cpu  10 0 10 80 0 0 0 0 0 0\n"
      "cpu0 5 0 5 40 0 0 0 0 0 0\n"
      "cpu1 5 0 5 40 0 0 0 0 0 0\n"
      "intr 123\n";
  const char* after =
      "cpu  60 0 10 130 0 0 0 0 0 0\n"
      "cpu0 55 0 5 40 0 0 0 0 0 0\n"
      "cpu1 5 0 5 90 0 0 0 0 0 0\n";
  auto a = ParseProcStat(before);
  auto b = ParseProcStat(after);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  // cpu0 gains 50 busy and 0 idle ticks, giving 100%, while cpu1 gains only idle ticks, giving 0%.
  // The aggregate cpu line and the intr line are not in the result, hence size 2.
  EXPECT_DOUBLE_EQ(CpuPercent(a[0], b[0]), 100.0);
  EXPECT_DOUBLE_EQ(CpuPercent(a[1], b[1]), 0.0);
  // From 10 to 35 busy out of 100 to 200 total is 25 busy out of 100, or 25%.
  EXPECT_DOUBLE_EQ(CpuPercent({10, 100}, {35, 200}), 25.0);
  // iowait counts as idle.
  auto w = ParseProcStat("cpu0 1 0 1 2 6 0 0 0 0 0\n");
  // User 1 plus system 1 gives 2 busy ticks; idle 2 plus iowait 6 brings the total to 10.
  EXPECT_EQ(w[0].busy, 2u);
  EXPECT_EQ(w[0].total, 10u);
}

TEST(HostMetrics, Meminfo) {
  auto r = RamFromMeminfo(
      "MemTotal:        8388608 kB\n"
      "MemFree:         1048576 kB\n"
      "MemAvailable:    4194304 kB\n"
      "Buffers:          524288 kB\n"
      "Cached:          1572864 kB\n"
      "SReclaimable:     524288 kB\n");
  ASSERT_TRUE(r.ok());
  // 8388608 kB / 1024 = 8192 MB. Used is total minus free, buffers, cached and reclaimable: 8192 −
  // 1024 − 512 − 1536 − 512 = 4608 MB, not total minus MemAvailable.
  EXPECT_EQ(r->TotalMB, 8192);
  EXPECT_EQ(r->UsedMB, 4608);
  EXPECT_EQ(r->UsedPercent, 56);  // 56.25 truncated
  // Text without the expected fields is an error.
  EXPECT_FALSE(RamFromMeminfo("garbage\n").ok());
}

TEST(HostMetrics, ReadsThisHost) {
  auto cpu = InitCPU();
  ASSERT_TRUE(cpu.ok()) << cpu.error().text();
  EXPECT_GT(cpu->Cores, 0);
  EXPECT_FALSE(cpu->Cpus.empty());
  for (double p : cpu->Cpus) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 100.0);
  }
  auto ram = InitRAM();
  ASSERT_TRUE(ram.ok());
  EXPECT_GT(ram->TotalMB, 0);
  EXPECT_LE(ram->UsedMB, ram->TotalMB);
  auto disk = InitDisk();
  ASSERT_TRUE(disk.ok());
  EXPECT_GT(disk->TotalMB, 0);
  // TotalGB is TotalMB divided by 1024 in integer arithmetic.
  EXPECT_EQ(disk->TotalGB, disk->TotalMB / 1024);
  EXPECT_LE(disk->UsedPercent, 100);
}

TEST(HostMetrics, JsonKeys) {
  // The field order and the camelCase key names are part of the expected output.
  EXPECT_EQ(kvz::record::Marshal(Cpu{{12.5, 0}, 4}), R"({"cpus":[12.5,0],"cores":4})");
  EXPECT_EQ(kvz::record::Marshal(Ram{1, 2, 3}), R"({"usedMb":1,"totalMb":2,"usedPercent":3})");
  EXPECT_EQ(kvz::record::Marshal(Disk{1, 2, 3, 4, 5}),
            R"({"usedMb":1,"usedGb":2,"totalMb":3,"totalGb":4,"usedPercent":5})");
}

// Log values are cut on a character boundary and say how long they were.
TEST(CutForLog, KeepsShortTextsAndCutsOnCharacters) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcdef", 3, "abc...[cut, 6 bytes]"},
      {"a\xc3\xa9z", 2, "a...[cut, 4 bytes]"},            // "é" is not split
      {"a\xc3\xa9z", 3, "a\xc3\xa9...[cut, 4 bytes]"},
      {"\xf0\x9f\x98\x80!", 3, "...[cut, 5 bytes]"},      // a four-byte character
      {"", 0, ""},
  };
  // max is a byte limit. The cut backs off to the last whole UTF-8 character, and the suffix gives
  // the original byte length, so 3 bytes of a four-byte character keep nothing.
  for (const auto& c : cases) EXPECT_EQ(CutForLog(c.in, c.max), c.out) << c.in << " " << c.max;
}
