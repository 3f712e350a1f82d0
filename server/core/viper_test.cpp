// The configuration file handle: reload on change with the last-good rule,
// snapshots under concurrent reloads, and the write-back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/viper.h"
#include "global/config.h"
#include "utils/atomic_file.h"

namespace kvz::core {
namespace {

using namespace std::chrono_literals;

// A fresh directory under /tmp, made by mkdtemp from the XXXXXX template and removed with
// everything in it when the object goes out of scope.
class TmpDir {
 public:
  TmpDir() {
    std::string t = "/tmp/kvz-viper-XXXXXX";
    path_ = ::mkdtemp(t.data());
  }
  ~TmpDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Joins with a single slash, so d / "real/conf.yaml" names a file two levels down.
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the whole file as text; a file that cannot be opened gives empty text rather than a
// failure.
std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes through the atomic writer, which the tests treat as one rename; a failed ASSERT returns
// from Put only, not from the calling test.
void Put(const std::string& p, const std::string& text) { ASSERT_TRUE(utils::WriteFileAtomic(p, text).ok()); }

// Writes in place, the way an editor without a backup file does.
void PutInPlace(const std::string& p, const std::string& text) {
  // The truncate and the write reach the watcher as separate changes; the first test expects them
  // to give one reload.
  std::ofstream out(p, std::ios::trunc);
  out << text;
}

// Every value depends on n so that a reader can check a record came from one file: Gen(3) has env
// and issuer g3, addr and key-long 3, router-prefix /g3. The jwt durations stay 7d and 1d so every
// reload passes the duration check.
std::string Gen(int n) {
  std::string g = "g" + std::to_string(n);
  return "jwt:\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: " + g +
         "\nsystem:\n  env: " + g + "\n  addr: " + std::to_string(n) + "\n  router-prefix: /" + g +
         "\ncaptcha:\n  key-long: " + std::to_string(n) + "\n";
}

// A watched file whose reloads are counted.
struct Watched {
  std::shared_ptr<ViperFile> vp;
  std::mutex mu;
  std::condition_variable cv;
  // Counts callbacks, rejected reloads as well as accepted ones, since the count follows
  // OnConfigChange whatever it decided.
  int reloads = 0;

  // Does the start-up steps by hand: read, then decode and publish under the writer lock. The
  // watch starts only after that, so the first reload already has a published record to keep
  // absent keys from.
  explicit Watched(const std::string& path) : vp(std::make_shared<ViperFile>(path)) {
    EXPECT_TRUE(vp->ReadInConfig().ok());
    auto lock = global::LockConfigWriter();
    auto rec = std::make_shared<config::Server>();
    EXPECT_TRUE(DecodeConfig(vp->Settings(), *rec).ok());
    global::PublishConfig(rec);
    lock.unlock();
    EXPECT_TRUE(vp->Watch([this] {
      OnConfigChange(*vp);
      std::lock_guard<std::mutex> g(mu);
      ++reloads;
      cv.notify_all();
    }).ok());
    // Registered last so that global::WriteBackConfig finds this file; without it the write-back
    // fails with "config file not loaded".
    global::SetVP(vp);
  }
  // Watching stops before the handle is unregistered and before the mutex and counter the callback
  // uses are destroyed.
  ~Watched() {
    vp->StopWatching();
    global::SetVP(nullptr);
  }
  // The count is cumulative, so callers pass the running total; returns false when it is not
  // reached within t.
  bool WaitReloads(int n, std::chrono::milliseconds t = 5s) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, t, [&] { return reloads >= n; });
  }
  int Reloads() {
    std::lock_guard<std::mutex> g(mu);
    return reloads;
  }
};

TEST(Viper, AChangedFileIsPublishedOnceAndKeepsWhatItDoesNotHold) {
  TmpDir d;
  Put(d / "config.yaml", Gen(1));
  Watched w(d / "config.yaml");
  // Set after start-up and absent from every Gen file, so it survives only if a reload decodes
  // over the live record.
  global::ChangeConfig([](config::Server& s) { s.AutoCode.Root = "/start/parent"; });
  EXPECT_EQ(global::KVZ_CONFIG()->System.Env, "g1");

  Put(d / "config.yaml", Gen(2));  // one rename
  ASSERT_TRUE(w.WaitReloads(1));
  auto cfg = global::KVZ_CONFIG();
  EXPECT_EQ(cfg->System.Env, "g2");
  EXPECT_EQ(cfg->System.Addr, 2);
  EXPECT_EQ(cfg->AutoCode.Root, "/start/parent");  // absent from the file: kept

  PutInPlace(d / "config.yaml", Gen(3));  // truncate, write, close
  ASSERT_TRUE(w.WaitReloads(2));
  EXPECT_EQ(global::KVZ_CONFIG()->System.Env, "g3");
  // Gives any late event from the in-place write time to arrive; a third callback here would mean
  // the truncate and the write reloaded separately.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(w.Reloads(), 2) << "one replacement, one reload";
}

TEST(Viper, ABrokenFileKeepsTheLastGoodRecord) {
  TmpDir d;
  Put(d / "config.yaml", Gen(1));
  Watched w(d / "config.yaml");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"not YAML", "system: [unclosed\n  env: bad\n"},
      {"not a map", "just a scalar\n"},
      {"a value of the wrong type", "system:\n  env: bad\n  addr: eighty\n"},
      {"a bad token duration", "jwt:\n  expires-time: forever\nsystem:\n  env: bad\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Put(d / "config.yaml", c.text);
    // A rejected reload still runs the callback, so the running count goes up by one per case
    // while the record stays at g1, 1 and 7d.
    ASSERT_TRUE(w.WaitReloads(++n)) << c.what;
    auto cfg = global::KVZ_CONFIG();
    EXPECT_EQ(cfg->System.Env, "g1") << c.what;
    EXPECT_EQ(cfg->System.Addr, 1) << c.what;
    EXPECT_EQ(cfg->JWT.ExpiresTime, "7d") << c.what;
  }
  // The handle's settings stay those of the good file as well.
  EXPECT_EQ(w.vp->Settings()["system"]["env"].as<std::string>(), "g1");
  // A good file after four rejections is published, so a rejection does not end the watch.
  Put(d / "config.yaml", Gen(5));
  ASSERT_TRUE(w.WaitReloads(++n));
  EXPECT_EQ(global::KVZ_CONFIG()->System.Env, "g5");
}

TEST(Viper, ReadersNeverSeeAHalfDecodedRecord) {
  TmpDir d;
  Put(d / "config.yaml", Gen(0));
  Watched w(d / "config.yaml");
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0}, reads{0};
  std::vector<std::thread> readers;
  // Each reader rebuilds the expected values from Addr, so a record that mixes two files' values
  // is counted as bad.
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto cfg = global::KVZ_CONFIG();
        std::string g = "g" + std::to_string(cfg->System.Addr);
        if (cfg->System.Env != g || cfg->JWT.Issuer != g || cfg->System.RouterPrefix != "/" + g ||
            cfg->Captcha.KeyLong != cfg->System.Addr)
          ++bad;
        ++reads;
      }
    });
  const int last = 60;
  for (int n = 1; n <= last; ++n) {
    Put(d / "config.yaml", Gen(n));
    // The test does not count reloads; the pauses let the watcher catch up, and the loop below
    // waits up to 5 s (500 × 10 ms) for Addr to reach 60.
    if (n % 10 == 0) std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 500 && global::KVZ_CONFIG()->System.Addr != last; ++i) std::this_thread::sleep_for(10ms);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(global::KVZ_CONFIG()->System.Addr, last);
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
}

TEST(Viper, WriteBackWritesEveryKeyAndItsOwnReloadAgrees) {
  TmpDir d;
  // The file holds a comment and a section the record does not know; the section must survive the
  // write-back, and the comment is not checked.
  Put(d / "config.yaml", "# hand-written\nsystem:\n  env: develop\nextra-section:\n  kept: yes\n");
  ::chmod((d / "config.yaml").c_str(), 0640);
  Watched w(d / "config.yaml");

  // Publishes the changed record first and then writes the file, which the check after the call
  // relies on.
  ASSERT_TRUE(global::WriteBackConfig([](config::Server& s) {
                s.System.Inited = true;
                s.JWT.ExpiresTime = "7d";
                s.JWT.BufferTime = "1d";
              }).ok());
  EXPECT_TRUE(global::KVZ_CONFIG()->System.Inited);  // published before the file is written
  // The write-back's own file change triggers a reload, which must decode to the same record:
  // inited true and env still develop.
  ASSERT_TRUE(w.WaitReloads(1));
  auto cfg = global::KVZ_CONFIG();
  EXPECT_TRUE(cfg->System.Inited);
  EXPECT_EQ(cfg->System.Env, "develop");

  YAML::Node doc = YAML::LoadFile(d / "config.yaml");
  // Every section of the record is written, including ones whose values are all empty.
  for (const char* k : {"jwt", "zap", "redis", "email", "system", "captcha", "autocode", "mysql", "mssql", "pgsql",
                        "oracle", "sqlite", "db-list", "local", "qiniu", "aliyun-oss", "hua-wei-obs", "tencent-cos",
                        "aws-s3", "excel", "timer", "cors"})
    EXPECT_TRUE(doc[k].IsDefined()) << k;
  EXPECT_TRUE(doc["system"]["inited"].as<bool>());
  EXPECT_TRUE(doc["system"]["router-prefix"].IsDefined());  // empty values are written too
  EXPECT_EQ(doc["extra-section"]["kept"].as<std::string>(), "yes");
  struct stat st;
  ASSERT_EQ(::stat((d / "config.yaml").c_str(), &st), 0);
  // The write keeps the file's 0640 mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Viper, SetReplacesAKeyInAnyLetterCaseInPlace) {
  TmpDir d;
  // System differs from system only in letter case; Set must replace it where it stands, giving
  // jwt, system, cors and no second system key.
  Put(d / "c.yaml", "jwt:\n  issuer: a\nSystem:\n  env: x\ncors:\n  mode: m\n");
  ViperFile vp(d / "c.yaml");
  ASSERT_TRUE(vp.ReadInConfig().ok());
  YAML::Node sys(YAML::NodeType::Map);
  sys["env"] = "y";
  vp.Set("system", sys);
  ASSERT_TRUE(vp.WriteConfig().ok());
  YAML::Node doc = YAML::LoadFile(d / "c.yaml");
  std::vector<std::string> keys;
  for (const auto& kv : doc) keys.push_back(kv.first.Scalar());
  EXPECT_EQ(keys, (std::vector<std::string>{"jwt", "system", "cors"}));
  EXPECT_EQ(doc["system"]["env"].as<std::string>(), "y");
}

TEST(Viper, ASymlinkedFileHasItsTargetReplacedAndReloads) {
  TmpDir d;
  ::mkdir((d / "real").c_str(), 0755);
  Put(d / "real/conf.yaml", Gen(1));
  // A relative link target, resolved against the link's directory; the handle then watches both d
  // and d/real.
  ASSERT_EQ(::symlink("real/conf.yaml", (d / "config.yaml").c_str()), 0);
  Watched w(d / "config.yaml");

  // The write goes to the link's target and leaves the link in place.
  ASSERT_TRUE(global::WriteBackConfig([](config::Server& s) { s.System.Env = "written"; }).ok());
  struct stat st;
  ASSERT_EQ(::lstat((d / "config.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_NE(Slurp(d / "real/conf.yaml").find("written"), std::string::npos);
  ASSERT_TRUE(w.WaitReloads(1)) << "a change of the target is a change of the file";

  Put(d / "real/conf.yaml", Gen(7));  // edited at the target
  ASSERT_TRUE(w.WaitReloads(2));
  EXPECT_EQ(global::KVZ_CONFIG()->System.Env, "g7");
}

TEST(Viper, ARelativePathKeepsNamingTheFileReadAtStart) {
  TmpDir start, workspace;
  Put(start / "config.yaml", Gen(1));
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(start.path().c_str()), 0);
  // Constructed in start, and the directory changes before the read; the file is located at
  // construction, so both the read and the write still reach start/config.yaml.
  ViperFile vp("config.yaml");
  ASSERT_EQ(::chdir(workspace.path().c_str()), 0);  // the workspace is entered after the file is read
  ASSERT_TRUE(vp.ReadInConfig().ok());
  config::Server s;
  s.System.Env = "back";
  EXPECT_TRUE(vp.WriteRecord(s).ok());
  EXPECT_EQ(vp.Path(), "config.yaml");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_NE(Slurp(start / "config.yaml").find("back"), std::string::npos);
  // Nothing was created in the workspace.
  EXPECT_NE(::access((workspace / "config.yaml").c_str(), F_OK), 0);
}

TEST(Viper, RemovingTheFileEndsTheWatch) {
  TmpDir d;
  Put(d / "config.yaml", Gen(1));
  Watched w(d / "config.yaml");
  ASSERT_EQ(::unlink((d / "config.yaml").c_str()), 0);
  // Waits up to 5 s for the watch to end after the unlink.
  for (int i = 0; i < 500 && w.vp->Watching(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(w.vp->Watching());
  // Recreated after the watch ended, so no reload follows and env stays g1.
  Put(d / "config.yaml", Gen(2));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(global::KVZ_CONFIG()->System.Env, "g1");
}

TEST(Viper, ParentOfCurrentDir) {
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir("/usr/lib"), 0);
  EXPECT_EQ(ParentOfCurrentDir(), "/usr");
  ASSERT_EQ(::chdir("/"), 0);
  // The root is its own parent.
  EXPECT_EQ(ParentOfCurrentDir(), "/");
  ASSERT_EQ(::chdir(old), 0);
}

// Names in dir without . and .., sorted; a directory that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (struct dirent* e = d ? ::readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
  if (d) ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// A write-back killed while it writes leaves its temporary file behind: no
// one but the owner can read it, the file itself is untouched, and the next
// start removes it.
TEST(Viper, AWriteKilledMidwayLeavesNoReadableCopyAndStartUpRemovesIt) {
  TmpDir dir;
  const std::string path = dir / "config.yaml";
  Put(path, Gen(1));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // a target others may read

  // Watches only for creations in the directory, so the first event is the writer's temporary file
  // appearing.
  int in = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, dir.path().c_str(), IN_CREATE), 0);
  // The child writes 64 MiB (64u << 20) through the atomic writer and is killed as soon as its
  // temporary file exists.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Large enough that writing it takes far longer than the kill below.
    std::string big = "jwt:\n  signing-key: secret\n# " + std::string(64u << 20, 'x') + "\n";
    (void)utils::WriteFileAtomic(path, big);
    ::_exit(0);
  }
  struct pollfd p{in, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);  // the temporary file appeared
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(in);
  // A normal exit would mean the write completed, and the checks below would not describe a killed
  // write.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write finished before it could be killed";

  auto names = Entries(dir.path());
  // Only the temporary file and the target; the temporary sorts first because '.' comes before
  // 'c'.
  ASSERT_EQ(names.size(), 2u);
  const std::string tmp = dir / names[0];
  EXPECT_EQ(names[0].rfind(".config.yaml.tmp-", 0), 0u) << names[0];
  struct stat st;
  ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
  // Only the owner has any permission bits, although the target is 0644.
  EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(Slurp(path), Gen(1));

  // Start-up removes the leftover temporary; the watch is stopped at once since only the clean-up
  // and the decoded record are checked.
  auto vp = Viper(path);
  vp->StopWatching();
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"config.yaml"});
  EXPECT_EQ(global::KVZ_CONFIG()->JWT.Issuer, "g1");
  // A finished write keeps the target's mode.
  Put(path, Gen(2));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The clean-up takes only files of the writer's own naming for this file,
// and none that a live writer still holds.
TEST(Viper, StaleTemporaryCleanUpTakesOnlyItsOwnUnheldFiles) {
  TmpDir dir;
  const std::string path = dir / "config.yaml";
  Put(path, Gen(1));
  // Both stale names have six letters or digits after tmp-; each kept name breaks one condition,
  // and held00, dir000 and link00 have that form but are excluded for another reason.
  const std::vector<std::string> stale = {".config.yaml.tmp-a1B2c3", ".config.yaml.tmp-ZZZZZZ"};
  const std::vector<std::string> kept = {
      ".config.yaml.tmp-abc",      // not the writer's length
      ".config.yaml.tmp-abc-ef",   // not its characters
      "config.yaml.tmp-a1B2c3",    // no leading dot
      ".other.yaml.tmp-a1B2c3",    // another file's
      ".config.yaml.tmp-held00",   // a writer still holds it
      ".config.yaml.tmp-dir000",   // a directory
      ".config.yaml.tmp-link00",   // a link
  };
  for (const auto& n : stale) Put(dir / n, "secret");
  for (const auto& n : kept) {
    if (n == ".config.yaml.tmp-dir000") ASSERT_EQ(::mkdir((dir / n).c_str(), 0700), 0);
    else if (n == ".config.yaml.tmp-link00") ASSERT_EQ(::symlink("config.yaml", (dir / n).c_str()), 0);
    else Put(dir / n, "x");
  }
  // An exclusive flock plays the part of a live writer still holding its temporary.
  int held = ::open((dir / ".config.yaml.tmp-held00").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Returns the number removed: the two stale files.
  EXPECT_EQ(utils::RemoveStaleTemporaries(path), 2);
  std::vector<std::string> want = kept;
  want.push_back("config.yaml");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(dir.path()), want);
  EXPECT_EQ(Slurp(path), Gen(1));
  ::close(held);  // the writer is gone: now it is stale
  // With the lock released, held00 is the only stale file left.
  EXPECT_EQ(utils::RemoveStaleTemporaries(path), 1);

  // Through a symbolic link, beside the file the link ends at.
  TmpDir real;
  Put(real / "target.yaml", Gen(3));
  Put(real / ".target.yaml.tmp-QQQQQQ", "secret");
  // An absolute link from dir into the other directory; the clean-up looks beside target.yaml, not
  // beside linked.yaml.
  ASSERT_EQ(::symlink((real / "target.yaml").c_str(), (dir / "linked.yaml").c_str()), 0);
  EXPECT_EQ(utils::RemoveStaleTemporaries(dir / "linked.yaml"), 1);
  EXPECT_EQ(Entries(real.path()), std::vector<std::string>{"target.yaml"});
}

}  // namespace
}  // namespace kvz::core
