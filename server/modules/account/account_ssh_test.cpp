// The key-file steps on a real file tree below a temporary host root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modules/account/host_root_testing.h"
#include "modules/account/service/account_service.h"
#include "modules/account/service/parse.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

namespace sv = kvz::account::service;
using kvz::account::testing::HostRoot;
using kvz::tests::ReadFixture;

namespace {

// These match the uid and gid fields of the 1500 account written in SetUp. The gid differs from
// the uid, so the tests can tell group from owner.
constexpr uid_t kUid = 1500;
constexpr gid_t kGid = 1501;
// A single-line public key whose third field is a comment.
const char* const kKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPBwIw0TNUsh8nsJVmpIF+RiRsMUQBZhrzKFyZGA9y87 alice@example.com";

// Uses lstat so that a symbolic link is reported as itself. A failure is a non-fatal expectation
// and returns a zeroed stat.
struct stat Stat(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// bob's home below the root, owned by bob, as useradd leaves it.
class KeyTree : public ::testing::Test {
 protected:
  // Writes a passwd file with four accounts. The 1600 account serves as a foreign owner, and the
  // 1700 account has an entry but no home is ever made for it. Only the 1500 account gets a home,
  // with mode 0750, owned by its uid and gid.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
    root_.Write("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\nbob:x:1500:1501:Bob:/home/bob:/bin/sh\n"
                               "eve:x:1600:1600::/home/eve:/bin/sh\nghost:x:1700:1700::/home/ghost:/bin/sh\n");
    root_.Mkdir("/home/bob", 0750);
    ASSERT_EQ(::chown(Home().c_str(), kUid, kGid), 0);
  }
  // Real paths below the temporary root, for direct system calls. The expected error texts name
  // the same files without the root prefix.
  std::string Home() const { return root_.Path("/home/bob"); }
  std::string Dir() const { return Home() + "/.ssh"; }
  std::string File() const { return Dir() + "/authorized_keys"; }
  std::string Content() const { return root_.Read("/home/bob/.ssh/authorized_keys"); }
  // Creates .ssh with mode 0700 and the account's owner only when it is missing. It then writes
  // the key file and sets the given mode and owner. The defaults are the account's normal layout.
  void WriteKeys(const std::string& text, mode_t mode = 0600, uid_t uid = kUid, gid_t gid = kGid) {
    if (!std::filesystem::exists(Dir())) {
      root_.Mkdir("/home/bob/.ssh", 0700);
      ASSERT_EQ(::chown(Dir().c_str(), kUid, kGid), 0);
    }
    root_.Write("/home/bob/.ssh/authorized_keys", text);
    ASSERT_EQ(::chmod(File().c_str(), mode), 0);
    ASSERT_EQ(::chown(File().c_str(), uid, gid), 0);
  }
  HostRoot root_;
};

}  // namespace

// With umask 022, plain creation would give 0755 and 0644, so the results of 0700 and 0600 show
// that the add sets these modes itself.
TEST_F(KeyTree, AddCreatesDirectoryAndFileForTheAccount) {
  ::umask(022);
  // Leading blanks and the trailing tab are trimmed, so the file holds the bare key and a line
  // feed.
  ASSERT_TRUE(sv::addSSHKey("bob", std::string("  ") + kKey + " \t").ok());
  auto d = Stat(Dir());
  EXPECT_EQ(d.st_mode & 07777, 0700u);
  EXPECT_EQ(d.st_uid, kUid);
  EXPECT_EQ(d.st_gid, kGid);
  auto f = Stat(File());
  EXPECT_EQ(f.st_mode & 07777, 0600u);
  EXPECT_EQ(f.st_uid, kUid);
  EXPECT_EQ(f.st_gid, kGid);
  EXPECT_EQ(Content(), std::string(kKey) + "\n");
  // A second add appends, also when it repeats the first.
  ASSERT_TRUE(sv::addSSHKey("bob", kKey).ok());
  EXPECT_EQ(Content(), std::string(kKey) + "\n" + kKey + "\n");
}

TEST_F(KeyTree, AddKeepsOwnerAndModeOfExistingOnesAndEndsTheLastLine) {
  // A key file owned by root with mode 0644 is accepted, and it has no final line feed.
  WriteKeys("ssh-rsa OLD old@host", 0644, 0, 0);  // root's file, no final line feed
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  // The add must end the old last line before appending. It must also leave the file's owner, the
  // file's mode and the directory's mode unchanged.
  ASSERT_TRUE(sv::addSSHKey("bob", kKey).ok());
  EXPECT_EQ(Content(), std::string("ssh-rsa OLD old@host\n") + kKey + "\n");
  auto f = Stat(File());
  EXPECT_EQ(f.st_mode & 07777, 0644u);
  EXPECT_EQ(f.st_uid, 0u);
  EXPECT_EQ(Stat(Dir()).st_mode & 07777, 0755u);
}

TEST_F(KeyTree, SymlinksAreRefusedAndTheirTargetsUntouched) {
  root_.Write("/etc/victim", "secret\n");
  const std::string victim = root_.Path("/etc/victim");
  // authorized_keys pointing elsewhere
  root_.Mkdir("/home/bob/.ssh", 0700);
  ASSERT_EQ(::chown(Dir().c_str(), kUid, kGid), 0);
  ASSERT_EQ(::symlink(victim.c_str(), File().c_str()), 0);
  // Add and delete both refuse the linked file with the same text, and the listing refuses it too.
  for (auto st : {sv::addSSHKey("bob", kKey), sv::delSSHKey("bob", "secret")}) {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "refusing /home/bob/.ssh/authorized_keys: it is a symbolic link");
  }
  EXPECT_EQ(sv::getSSHKey("bob").error().text(), "refusing /home/bob/.ssh/authorized_keys: it is a symbolic link");
  // .ssh pointing at another directory
  ASSERT_EQ(::unlink(File().c_str()), 0);
  // The directory can be removed only after the link inside it is unlinked.
  std::filesystem::remove(Dir());
  root_.Mkdir("/etc/otherdir");
  ASSERT_EQ(::symlink(root_.Path("/etc/otherdir").c_str(), Dir().c_str()), 0);
  auto st = sv::addSSHKey("bob", kKey);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "refusing /home/bob/.ssh: it is a symbolic link");
  EXPECT_EQ(sv::getSSHKey("bob").error().text(), "refusing /home/bob/.ssh: it is a symbolic link");
  // Neither target was written through a link.
  EXPECT_EQ(root_.Read("/etc/victim"), "secret\n");
  EXPECT_TRUE(std::filesystem::is_empty(root_.Path("/etc/otherdir")));
}

TEST_F(KeyTree, ForeignOwnersAndHardLinksAreRefused) {
  // The file is owned by uid 1600, which is neither the account nor root.
  WriteKeys("k1\n", 0600, 1600, 1600);
  EXPECT_EQ(sv::addSSHKey("bob", kKey).error().text(),
            "refusing /home/bob/.ssh/authorized_keys: it belongs to uid 1600, not to bob or root");
  EXPECT_EQ(Content(), "k1\n");
  ASSERT_EQ(::chown(File().c_str(), kUid, kGid), 0);
  // The owner check also applies to the .ssh directory, and deleting goes through it as well.
  ASSERT_EQ(::chown(Dir().c_str(), 1600, 1600), 0);
  EXPECT_EQ(sv::delSSHKey("bob", "k1").error().text(),
            "refusing /home/bob/.ssh: it belongs to uid 1600, not to bob or root");
  ASSERT_EQ(::chown(Dir().c_str(), kUid, kGid), 0);
  root_.Write("/etc/shadow-like", "root:$hash:::\n");
  std::filesystem::remove(File());
  // The file is replaced by a second hard link to another file, which brings its link count to 2.
  ASSERT_EQ(::link(root_.Path("/etc/shadow-like").c_str(), File().c_str()), 0);
  EXPECT_EQ(sv::addSSHKey("bob", kKey).error().text(), "refusing /home/bob/.ssh/authorized_keys: it has 2 hard links");
  // The linked file keeps its contents.
  EXPECT_EQ(root_.Read("/etc/shadow-like"), "root:$hash:::\n");
}

TEST_F(KeyTree, RemovalRewritesThroughARenameKeepingModeAndOwner) {
  const std::string k = kKey;
  // The file mixes CRLF endings, a blank line, an indented copy of the key and a plain copy of it.
  WriteKeys("ssh-rsa A a@x\r\n  " + k + "  \r\n\r\nssh-rsa B b@x\n" + k + "\n", 0640, kUid, 1234);
  // The key is compared as sent: with blanks around it, it matches no line,
  // and the file keeps its lines (carriage returns dropped).
  ASSERT_TRUE(sv::delSSHKey("bob", " " + k + " ").ok());
  EXPECT_EQ(Content(), "ssh-rsa A a@x\n  " + k + "  \n\nssh-rsa B b@x\n" + k + "\n");
  // As the key list shows it (trimmed), it removes its line also where the
  // file holds it with blanks around it.
  const ino_t before = Stat(File()).st_ino;
  ASSERT_TRUE(sv::delSSHKey("bob", k).ok());
  EXPECT_EQ(Content(), "ssh-rsa A a@x\n\nssh-rsa B b@x\n");
  auto f = Stat(File());
  EXPECT_NE(f.st_ino, before);  // a new file renamed into place
  EXPECT_EQ(f.st_mode & 07777, 0640u);
  EXPECT_EQ(f.st_uid, kUid);
  EXPECT_EQ(f.st_gid, 1234u);
  // No temporary file stays behind.
  int entries = 0;
  // Counts every entry in .ssh other than authorized_keys.
  for (auto& e : std::filesystem::directory_iterator(Dir())) entries += e.path().filename() != "authorized_keys";
  EXPECT_EQ(entries, 0);
  // A key the file does not hold: the same lines again.
  ASSERT_TRUE(sv::delSSHKey("bob", "ssh-rsa C").ok());
  EXPECT_EQ(Content(), "ssh-rsa A a@x\n\nssh-rsa B b@x\n");
  ASSERT_TRUE(sv::delSSHKey("bob", "ssh-rsa A a@x").ok());
  ASSERT_TRUE(sv::delSSHKey("bob", "ssh-rsa B b@x").ok());
  // The blank line from the original "\r\n\r\n" is kept, so after every key is removed the file is
  // a single line feed.
  EXPECT_EQ(Content(), "\n");
}

TEST_F(KeyTree, RemovalOfTheOnlyKeyAndFailures) {
  // With no key file, the removal fails with the open error.
  EXPECT_EQ(sv::delSSHKey("bob", kKey).error().text(), "open /home/bob/.ssh/authorized_keys: no such file or directory");
  WriteKeys(std::string(kKey) + "\n");
  // Removing the only key leaves an empty file rather than no file.
  ASSERT_TRUE(sv::delSSHKey("bob", kKey).ok());
  EXPECT_EQ(Content(), "");
  // A line of 65536 bytes fails the removal and leaves the file as it was.
  const std::string text = std::string(kKey) + "\n" + std::string(65536, 'a') + "\n";
  WriteKeys(text);
  EXPECT_EQ(sv::delSSHKey("bob", kKey).error().text(), "read /home/bob/.ssh/authorized_keys: line too long");
  EXPECT_EQ(Content(), text);
  // An account without a passwd entry fails before any file is touched.
  EXPECT_EQ(sv::delSSHKey("nobody", kKey).error().text(), "user: unknown user nobody");
}

TEST_F(KeyTree, ListingWithFingerprints) {
  // The fingerprints come from running ssh-keygen, so the test is skipped without it.
  if (!kvz::utils::LookPath("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
  EXPECT_EQ(sv::getSSHKey("nobody").error().text(), "user: unknown user nobody");
  auto none = sv::getSSHKey("bob");  // no .ssh yet
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // For an account with no home, only success of the listing is checked.
  EXPECT_TRUE(sv::getSSHKey("ghost").ok());  // no home at all

  auto keys = sv::Lines(ReadFixture("account/keys.pub"));
  // Only the three keys are listed, so the blank line and the non-key line are skipped. The
  // indented key is listed trimmed.
  WriteKeys(keys[0] + "\n\nnot a key at all\n  " + keys[1] + "\n" + keys[2] + "\n");
  auto list = sv::getSSHKey("bob");
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 3u);
  auto fp = sv::Lines(ReadFixture("account/ssh-keygen-l.txt"));
  const char* owners[] = {"alice@example.com", "no comment", "backup key 2024"};
  for (size_t i = 0; i < 3; ++i) {
    // Each fingerprint is compared with the second field of the matching fixture line of
    // ssh-keygen -l output.
    EXPECT_EQ((*list)[i].fingerprint, sv::Fields(fp[i])[1]);
    EXPECT_EQ((*list)[i].owner, owners[i]);
    EXPECT_EQ((*list)[i].key, sv::Trim(keys[i]));
  }
}

TEST_F(KeyTree, AddingForAnAccountWithoutHomeFails) {
  // The add fails on the missing home and must not create it.
  EXPECT_EQ(sv::addSSHKey("ghost", kKey).error().text(), "open /home/ghost: no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(root_.Path("/home/ghost")));
}

// A removal rewrites the whole file and renames it into place. An append landing between that read
// and that rename would be lost unless the two are serialized, so every added key must survive.
// After the first removal, each later one finds no match.
TEST_F(KeyTree, ConcurrentAddsAndRemovalsLoseNoKey) {
  WriteKeys("ssh-rsa OLD old@x\n");
  constexpr int kKeys = 40;
  std::thread adder([] {
    for (int i = 0; i < kKeys; ++i) EXPECT_TRUE(sv::addSSHKey("bob", "ssh-ed25519 KEY" + std::to_string(i)).ok());
  });
  std::thread remover([] {
    for (int i = 0; i < kKeys; ++i) EXPECT_TRUE(sv::delSSHKey("bob", "ssh-rsa OLD old@x").ok());
  });
  adder.join();
  remover.join();
  const std::string text = Content();
  for (int i = 0; i < kKeys; ++i)
    EXPECT_NE(text.find("ssh-ed25519 KEY" + std::to_string(i) + "\n"), std::string::npos) << i;
  EXPECT_EQ(text.find("OLD"), std::string::npos);
}
