// The host-name route against the real `hostname` program, inside a private
// mount and UTS namespace: /etc is overlaid with a throw-away upper layer,
// so neither this machine's /etc/hostname nor its name ever changes. The
// outer tests re-run this binary under `unshare -m -u`, where the disabled
// inner test does the work.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/overview/controller/http/overview.h"
#include "utils/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNewName = "ovw-ns-test.example";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string NodeName() {
  utsname u{};
  ::uname(&u);
  return u.nodename;
}

std::string NamespaceId(const char* kind) {
  std::error_code ec;
  return fs::read_symlink(std::string("/proc/self/ns/") + kind, ec).string();
}

struct FileState {
  bool exists = false;
  std::string content;
  ino_t inode = 0;
  mode_t mode = 0;
};

FileState Stat(const std::string& path) {
  FileState f;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.content = ReadText(path);
  f.inode = st.st_ino;
  f.mode = st.st_mode & 07777;
  return f;
}

void RunInNamespace(const std::string& which) {
  kvz::utils::Command probe;
  probe.program = "unshare";
  probe.args = {"-m", "-u", "true"};
  probe.capture = kvz::utils::Capture::Combined;
  auto p = kvz::utils::Run(probe);
  if (!p.status.ok()) GTEST_SKIP() << "unshare -m -u is not available here: " << p.status.error().text() << " " << p.output;

  char tmpl[] = "/tmp/kvz-ov-ns-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string real_name = NodeName();
  const FileState real_file = Stat("/etc/hostname");

  kvz::utils::Command cmd;
  cmd.program = "unshare";
  cmd.args = {"-m", "-u", fs::read_symlink("/proc/self/exe").string(),
              "--gtest_filter=OverviewHostnameNamespace.DISABLED_Inner", "--gtest_also_run_disabled_tests"};
  cmd.capture = kvz::utils::Capture::Combined;
  cmd.env = {"KVZ_OV_NS_CASE=" + which, "KVZ_OV_NS_DIR=" + dir, "KVZ_OV_NS_OUTER_UTS=" + NamespaceId("uts"),
             "KVZ_OV_NS_OUTER_MNT=" + NamespaceId("mnt")};
  auto out = kvz::utils::Run(cmd);

  // Whatever happened inside, this machine is as it was.
  EXPECT_EQ(NodeName(), real_name);
  const FileState after = Stat("/etc/hostname");
  EXPECT_EQ(after.exists, real_file.exists);
  EXPECT_EQ(after.content, real_file.content);
  EXPECT_EQ(after.inode, real_file.inode);
  std::error_code ec;
  fs::remove_all(dir, ec);

  if (out.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << out.output;
  ASSERT_TRUE(out.status.ok()) << out.status.error().text() << "\n" << out.output;
  EXPECT_NE(out.output.find("[  PASSED  ] 1 test"), std::string::npos) << out.output;
}

}  // namespace

TEST(OverviewHostnameNamespace, RenamesOverTheFile) { RunInNamespace("rename"); }
TEST(OverviewHostnameNamespace, RewritesABindMountedFileInPlace) { RunInNamespace("bind"); }

// Runs only when re-executed by the tests above.
TEST(OverviewHostnameNamespace, DISABLED_Inner) {
  const char* which_env = std::getenv("KVZ_OV_NS_CASE");
  const char* dir_env = std::getenv("KVZ_OV_NS_DIR");
  if (!which_env || !dir_env) GTEST_SKIP() << "only run inside the namespace by the outer tests";
  const std::string which = which_env, dir = dir_env;
  // Never touch anything unless both namespaces really are private.
  ASSERT_NE(NamespaceId("uts"), std::getenv("KVZ_OV_NS_OUTER_UTS"));
  ASSERT_NE(NamespaceId("mnt"), std::getenv("KVZ_OV_NS_OUTER_MNT"));
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "mounts cannot be made private here: " << std::strerror(errno);

  // /etc as it is, with every write going to a tmpfs layer of this namespace.
  const std::string layer = dir + "/layer";
  fs::create_directories(layer);
  if (::mount("tmpfs", layer.c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "no tmpfs for a private layer: " << std::strerror(errno);
  fs::create_directories(layer + "/upper");
  fs::create_directories(layer + "/work");
  const std::string opts = "lowerdir=/etc,upperdir=" + layer + "/upper,workdir=" + layer + "/work";
  if (::mount("overlay", "/etc", "overlay", 0, opts.c_str()) != 0)
    GTEST_SKIP() << "no overlay file system for a private /etc: " << std::strerror(errno);

  {
    std::ofstream("/etc/hostname", std::ios::trunc) << "old-name\n";
    ::chmod("/etc/hostname", 0644);
  }
  std::string copy;
  if (which == "bind") {
    // A file bind-mounted into place cannot be renamed over.
    copy = dir + "/hostname.copy";
    std::ofstream(copy, std::ios::trunc) << "old-name\n";
    ::chmod(copy.c_str(), 0644);
    ASSERT_EQ(::mount(copy.c_str(), "/etc/hostname", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  }
  const FileState before = Stat("/etc/hostname");
  ASSERT_TRUE(before.exists);

  EXPECT_EQ(kvz::router::testing::PostToHandler(kvz::overview::controller::OverViewSetHostname,
                                                std::string(R"({"hostname":")") + kNewName + R"("})"),
            R"({"code":0,"data":{},"msg":"操作成功"})");

  const FileState after = Stat("/etc/hostname");
  EXPECT_EQ(after.content, kNewName);  // no line feed added
  EXPECT_EQ(after.mode, 0644u);
  if (which == "bind") {
    EXPECT_EQ(after.inode, before.inode) << "the bind-mounted file was rewritten in place";
    EXPECT_EQ(ReadText(copy), kNewName);
  } else {
    EXPECT_NE(after.inode, before.inode) << "a new file was renamed into place";
  }
  for (const auto& e : fs::directory_iterator("/etc"))
    EXPECT_EQ(e.path().filename().string().rfind(".hostname.tmp", 0), std::string::npos) << e.path();

  EXPECT_EQ(NodeName(), kNewName);
  EXPECT_EQ(*kvz::utils::Output("hostname", {}), std::string(kNewName) + "\n");
  // Programs started afterwards inherit the new HOSTNAME.
  EXPECT_EQ(*kvz::utils::Output("printenv", {"HOSTNAME"}), std::string(kNewName) + "\n");
}
