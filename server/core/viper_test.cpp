// The configuration file handle: reload on change with the last-good rule,
// snapshots under concurrent reloads, and the write-back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "core/viper.h"
#include "global/config.h"
#include "utils/atomic_file.h"

namespace kvz::core {
namespace {

using namespace std::chrono_literals;

class TmpDir {
 public:
  TmpDir() {
    std::string t = "/tmp/kvz-viper-XXXXXX";
    path_ = ::mkdtemp(t.data());
  }
  ~TmpDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Put(const std::string& p, const std::string& text) { ASSERT_TRUE(utils::WriteFileAtomic(p, text).ok()); }

// Writes in place, the way an editor without a backup file does.
void PutInPlace(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::trunc);
  out << text;
}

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
  int reloads = 0;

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
    global::SetVP(vp);
  }
  ~Watched() {
    vp->StopWatching();
    global::SetVP(nullptr);
  }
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
    ASSERT_TRUE(w.WaitReloads(++n)) << c.what;
    auto cfg = global::KVZ_CONFIG();
    EXPECT_EQ(cfg->System.Env, "g1") << c.what;
    EXPECT_EQ(cfg->System.Addr, 1) << c.what;
    EXPECT_EQ(cfg->JWT.ExpiresTime, "7d") << c.what;
  }
  // The handle's settings stay those of the good file as well.
  EXPECT_EQ(w.vp->Settings()["system"]["env"].as<std::string>(), "g1");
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
  Put(d / "config.yaml", "# hand-written\nsystem:\n  env: develop\nextra-section:\n  kept: yes\n");
  ::chmod((d / "config.yaml").c_str(), 0640);
  Watched w(d / "config.yaml");

  ASSERT_TRUE(global::WriteBackConfig([](config::Server& s) {
                s.System.Inited = true;
                s.JWT.ExpiresTime = "7d";
                s.JWT.BufferTime = "1d";
              }).ok());
  EXPECT_TRUE(global::KVZ_CONFIG()->System.Inited);  // published before the file is written
  ASSERT_TRUE(w.WaitReloads(1));
  auto cfg = global::KVZ_CONFIG();
  EXPECT_TRUE(cfg->System.Inited);
  EXPECT_EQ(cfg->System.Env, "develop");

  YAML::Node doc = YAML::LoadFile(d / "config.yaml");
  for (const char* k : {"jwt", "zap", "redis", "email", "system", "captcha", "autocode", "mysql", "mssql", "pgsql",
                        "oracle", "sqlite", "db-list", "local", "qiniu", "aliyun-oss", "hua-wei-obs", "tencent-cos",
                        "aws-s3", "excel", "timer", "cors"})
    EXPECT_TRUE(doc[k].IsDefined()) << k;
  EXPECT_TRUE(doc["system"]["inited"].as<bool>());
  EXPECT_TRUE(doc["system"]["router-prefix"].IsDefined());  // empty values are written too
  EXPECT_EQ(doc["extra-section"]["kept"].as<std::string>(), "yes");
  struct stat st;
  ASSERT_EQ(::stat((d / "config.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Viper, SetReplacesAKeyInAnyLetterCaseInPlace) {
  TmpDir d;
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
  ASSERT_EQ(::symlink("real/conf.yaml", (d / "config.yaml").c_str()), 0);
  Watched w(d / "config.yaml");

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
  ViperFile vp("config.yaml");
  ASSERT_EQ(::chdir(workspace.path().c_str()), 0);  // the workspace is entered after the file is read
  ASSERT_TRUE(vp.ReadInConfig().ok());
  config::Server s;
  s.System.Env = "back";
  EXPECT_TRUE(vp.WriteRecord(s).ok());
  EXPECT_EQ(vp.Path(), "config.yaml");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_NE(Slurp(start / "config.yaml").find("back"), std::string::npos);
  EXPECT_NE(::access((workspace / "config.yaml").c_str(), F_OK), 0);
}

TEST(Viper, RemovingTheFileEndsTheWatch) {
  TmpDir d;
  Put(d / "config.yaml", Gen(1));
  Watched w(d / "config.yaml");
  ASSERT_EQ(::unlink((d / "config.yaml").c_str()), 0);
  for (int i = 0; i < 500 && w.vp->Watching(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(w.vp->Watching());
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
  EXPECT_EQ(ParentOfCurrentDir(), "/");
  ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
}  // namespace kvz::core
