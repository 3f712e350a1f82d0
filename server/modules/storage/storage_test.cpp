/*
 * Unit tests of the storage service's parsers and name check on literal text and captured
 * fixtures. They pin the columns each parser picks, the lines it skips and when a list stays null.
 * The name test builds a throwaway host root holding one block device entry. A last test runs the
 * real lsblk, df and iostat where this host has them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "modules/overview/service/overview_service.h"
#include "modules/overview/service/parse.h"
#include "modules/storage/service/storage_service.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"
#include "utils/record/json.h"

using namespace kvz;
using namespace kvz::storage::service;

// Uses the overview module's df fixture. Its first data line is expected to read 18G used.
TEST(StorageParse, DfSkipsHeaderAndShortLines) {
  std::ifstream in(std::string(KVZ_FIXTURES_DIR) + "/overview/df.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  auto l = ParseDf(ss.str());
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->at(0).name, "/dev/vda");
  EXPECT_EQ(l->at(0).mount_point, "/");
  EXPECT_EQ(l->at(0).size, "252G");
  EXPECT_EQ(l->at(0).used, "18G");
  // A source name long enough to wrap gives two short lines: both skipped.
  EXPECT_FALSE(ParseDf("Filesystem Type Size Used Avail Use% Mounted on\n/dev/mapper/very-long\n ext4 1G 1M 1G 1% /x\n").has_value());
}

TEST(StorageParse, DrivesDetailAndPartitions) {
  // "zram0  0B" has two fields, so its serial is empty. The blank line and " x" are dropped,
  // leaving two drives.
  auto d = ParseDrives("zram0           0B\nsda  S3Z9NB0K 931.5G\n\n x\n");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].serial, "");
  EXPECT_EQ(d[0].size, "0B");
  EXPECT_EQ(d[1].serial, "S3Z9NB0K");
  EXPECT_EQ(d[1].device_file, "/dev/sda");

  // Empty output fails the two-line check; "931.5G\n" has one field and fails the column check.
  EXPECT_EQ(ParseDriveSize("", "loop0").error().text(), "drive loop0 not found");
  EXPECT_EQ(ParseDriveSize("931.5G\n", "sda").error().text(), "drive sda not found");
  auto det = ParseDriveSize("931.5G sda\n", "sda");
  ASSERT_TRUE(det.ok());
  // ID_SERIAL appears twice, and the later value S_2 wins.
  ApplyUdevProperties("DEVNAME=/dev/sda\nID_MODEL=Samsung_SSD\nID_SERIAL=S_1\nID_SERIAL=S_2\n", *det);
  EXPECT_EQ(det->device, "/dev/sda");
  EXPECT_EQ(det->model, "Samsung_SSD");
  EXPECT_EQ(det->serial, "S_2");

  // The disk line and sda3, which has only three fields, are skipped, leaving two partitions.
  auto parts = ParsePartitions(
      "sda  931.5G                                      disk\n"
      "sda1   512M 1A2B-3C4D                            part vfat   /boot/efi\n"
      "sda2    16G 0b6f1c3e-aaaa-bbbb-cccc-000000000001 part swap   [SWAP]\n"
      "sda3   915G                                      part\n");
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(parts->at(0).MountPoint, "/boot/efi");
  EXPECT_EQ(parts->at(1).MountPoint, "[SWAP]");
  EXPECT_FALSE(ParsePartitions("sda 1G  disk\n").has_value());
  storage::model::StoragePartitionInfo p;
  ApplyDfUsage("Filesystem Size Used Avail Use% Mounted on\n/dev/sda1 511M 6.1M 505M 2% /boot/efi\n", p);
  EXPECT_EQ(p.UsedSize, "6.1M");
  EXPECT_EQ(p.Available, "505M");
  // The first JSON key is the capitalized member name.
  auto j = record::ToJson(p);
  EXPECT_EQ(j.begin().key(), "Name");
}

TEST(StorageNames, OnlyExistingBlockDevicesWithPlainNames) {
  char tmpl[] = "/tmp/kvz-st-XXXXXX";
  // mkdtemp gives a unique directory. The shell then creates one block device entry, sda, below
  // it.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  std::system(("mkdir -p " + root + "/sys/class/block/sda").c_str());
  overview::service::SetHostRoot(root);
  EXPECT_TRUE(CheckDriveName("sda").ok());
  // "sdb" is plain but missing from the tree; the others fail the character, empty or dot rules.
  for (auto bad : {"sdb", "../sda", "-sda", "", "..", "sda/../sda", "a b"})
    EXPECT_EQ(CheckDriveName(bad).error().text(), std::string("drive ") + bad + " not found") << bad;
  // Resets the root so later tests do not look up names below the deleted tree.
  overview::service::SetHostRoot("");
  std::system(("rm -rf " + root).c_str());
}

TEST(StorageParse, CapturedOutputOfThisHost) {
  using kvz::tests::ReadFixture;
  auto fs = ParseDf(ReadFixture("storage/df-hT.txt"));
  ASSERT_TRUE(fs.has_value());
  ASSERT_EQ(fs->size(), 1u);
  EXPECT_EQ(fs->at(0).mount_point, "/");

  auto drives = ParseDrives(ReadFixture("storage/lsblk-drives.txt"));
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1].name, "vda");
  EXPECT_EQ(drives[1].serial, "");
  EXPECT_EQ(drives[1].size, "256G");

  auto det = ParseDriveSize(ReadFixture("storage/lsblk-detail-vda.txt"), "vda");
  ASSERT_TRUE(det.ok());
  EXPECT_EQ(det->size, "256G");
  // lsblk's bare name stays until udev's DEVNAME replaces it in the next step.
  EXPECT_EQ(det->device, "vda");
  // ID_SERIAL_SHORT and ID_MODEL_ENC are other properties, not later values.
  ApplyUdevProperties(ReadFixture("storage/udevadm-sda.txt"), *det);
  EXPECT_EQ(det->model, "Samsung_SSD_860_EVO_1TB");
  EXPECT_EQ(det->serial, "Samsung_SSD_860_EVO_1TB_S3Z9NB0K123456A");
  EXPECT_EQ(det->device, "/dev/sda");

  // vda carries a file system on the whole disk, so no partition line qualifies.
  EXPECT_FALSE(ParsePartitions(ReadFixture("storage/lsblk-partitions-vda.txt")).has_value());
  storage::model::StoragePartitionInfo root;
  ApplyDfUsage(ReadFixture("storage/df-h-root.txt"), root);
  EXPECT_EQ(root.UsedSize, "21G");
  EXPECT_EQ(root.Available, "75G");
  // A df answer without a second line leaves the usage empty.
  storage::model::StoragePartitionInfo none;
  ApplyDfUsage("Filesystem      Size  Used Avail Use% Mounted on\n", none);
  EXPECT_EQ(none.UsedSize, "");

  // A single-device fixture, so the rates are that device's own values.
  auto io = overview::service::ParseIostat(ReadFixture("storage/iostat.txt"));
  ASSERT_TRUE(io.ok()) << io.error().text();
  EXPECT_DOUBLE_EQ(io->read_rate, 513.79);
  EXPECT_DOUBLE_EQ(io->write_rate, 4665.46);
}

// The real programs, where this host has them: they only read.
TEST(StorageRealHost, ProgramsAcceptTheArguments) {
  // Skips rather than fails where the programs are absent.
  if (!utils::LookPath("lsblk") || !utils::LookPath("df")) GTEST_SKIP() << "lsblk or df is not installed here";
  auto fs = getFileSystemInfo();
  ASSERT_TRUE(fs.ok()) << fs.error().text();
  auto drives = getDiskDrives();
  ASSERT_TRUE(drives.ok()) << drives.error().text();
  // Partitions need a real disk name, taken from the drive list.
  if (drives->list.empty()) GTEST_SKIP() << "no disk is visible here";
  const auto& name = drives->list.front().name;
  auto parts = getPartitions(name);
  EXPECT_TRUE(parts.ok()) << name << ": " << parts.error().text();
  if (utils::LookPath("iostat")) {
    auto usage = StorageServiceApp().StorageGetDiskUsage();
    EXPECT_TRUE(usage.ok()) << usage.error().text();
  }
}
