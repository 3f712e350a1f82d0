/*
 * Drives the storage HTTP handlers end to end against fake programs put on PATH and against
 * fixture files. The tests check the exact JSON each route replies with and the exact arguments
 * each program received. HostRoot points disk-name lookups at a chosen tree, so CheckDriveName
 * sees only that tree's block devices. Fail and Success build the expected reply envelopes.
 * kDetailLsblk and kPartLsblk, extended by With with a device path, match the lsblk calls of the
 * detail and partition routes, so a fake can answer each device differently. The tests cover
 * registration, each route's success, empty and failing replies, and the name checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/context.h"
#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/overview/service/overview_service.h"
#include "modules/storage/controller/http/storage.h"
#include "modules/storage/entry.h"
#include "tests/fakeprog/fake_programs.h"

using kvz::router::testing::PostToHandler;
namespace hc = kvz::storage::controller;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
using Args = std::vector<std::string>;

namespace {

// Disk names are looked up below this root for the length of a test.
class HostRoot {
 public:
  // The constructor sets the lookup root and the destructor resets it, so later tests do not see
  // this tree.
  explicit HostRoot(const std::string& root) { kvz::overview::service::SetHostRoot(root); }
  ~HostRoot() { kvz::overview::service::SetHostRoot(""); }
};

// Error envelope: code 7, an empty data object and the given message verbatim.
std::string Fail(const std::string& msg) { return R"({"code":7,"data":{},"msg":")" + msg + R"("})"; }
std::string Success(const std::string& data) { return R"({"code":0,"data":)" + data + R"(,"msg":"success"})"; }

// Mirrors getDriveDetail's lsblk arguments without the trailing device path.
const Args kDetailLsblk = {"-o", "SIZE,NAME", "-d", "-n", "-l", "--output=SIZE,NAME", "-t", "-e", "7"};
const Args kPartLsblk = {"-o", "NAME,SIZE,UUID,TYPE,FSTYPE,MOUNTPOINT", "-n", "-l",
                         "--output=NAME,SIZE,UUID,TYPE,FSTYPE,MOUNTPOINT"};

// Takes a copy, so the shared constant stays unchanged.
Args With(Args a, const std::string& last) {
  a.push_back(last);
  return a;
}

}  // namespace

TEST(StorageModule, RegistersItsRoutesInOrderWithTheirTexts) {
  using namespace kvz::router::testing;
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  // Keeps the previous store so the end of the test can put it back.
  auto prev = kvz::router::SetApiRecordStore(store);
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::storage::instance()).ok());
  EXPECT_EQ(kvz::storage::instance()->ModuleName(), "Storage-SITE");
  EXPECT_TRUE(kvz::storage::instance()->IsMigrated());
  ExpectRecorded(*store, {
      {"/storage/usage", "存储-使用情况", "硬盘使用情况"},
      {"/storage/filesystem", "存储-文件系统列表", "挂载列表"},
      {"/storage/drives/list", "存储-硬盘列表", "硬盘列表"},
      {"/storage/drives/detail", "存储-硬盘详情", "硬盘详情"},
      {"/storage/drives/partitions", "存储-硬盘分区列表", "硬盘分区列表"},
  });
  // One rule per route.
  EXPECT_EQ(store->rules.size(), 5u);

  FakePrograms fake;
  fake.Reply("lsblk", FakeReply::File(Fixture("storage/lsblk-drives.txt")));
  fake.PutFirstOnPath();
  // The list route reads no body, so any text works.
  EXPECT_EQ(routes.Serve("POST", "/storage/drives/list", "ignored"),
            "200 " + Success(R"({"list":[{"name":"zram0","serial":"","size":"0B","device_file":"/dev/zram0"},)"
                             R"({"name":"vda","serial":"","size":"256G","device_file":"/dev/vda"}]})"));
  // Only POST was registered, so GET on the same path finds no route.
  EXPECT_EQ(routes.Serve("GET", "/storage/drives/list").substr(0, 3), "404");
  kvz::router::SetApiRecordStore(prev);
}

TEST(StorageHandlers, UsageSumsTheDevicesSinceBoot) {
  FakePrograms fake;
  fake.Reply("iostat", FakeReply::File(Fixture("storage/iostat-two-devices.txt")));
  fake.PutFirstOnPath();
  auto body = PostToHandler(hc::StorageGetDiskUsage, "ignored");
  auto j = nlohmann::ordered_json::parse(body);
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["msg"], "success");
  std::vector<std::string> keys;
  for (auto& [k, v] : j["data"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (Args{"now", "read_rate", "write_rate"}));
  // The fixture holds two devices, and each rate is their sum.
  EXPECT_DOUBLE_EQ(j["data"]["read_rate"].get<double>(), 513.79 + 98.25);
  EXPECT_DOUBLE_EQ(j["data"]["write_rate"].get<double>(), 4665.46 + 120.50);
  auto now = kvz::Time::ParseRFC3339(j["data"]["now"].get<std::string>());
  EXPECT_TRUE(now.ok()) << body;
  ASSERT_EQ(fake.Calls("iostat").size(), 1u);
  EXPECT_EQ(fake.Calls("iostat")[0].args, (Args{"-d", "-k", "-x"}));

  FakePrograms odd;
  odd.Reply("iostat", FakeReply::Out("Device r/s rkB/s wkB/s\n"));
  odd.PutFirstOnPath();
  // Header-only output has no device line; the handler prefixes 获取失败: to the service's error text.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskUsage), Fail("获取失败:unable to find IO data"));

  FakePrograms none;
  none.UseOnlyOnPath();
  // UseOnlyOnPath leaves PATH with no iostat at all.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskUsage),
            Fail("获取失败:error: iostat not found. Please install iostat"));
}

TEST(StorageHandlers, FileSystemList) {
  FakePrograms fake;
  fake.Reply("df", FakeReply::File(Fixture("storage/df-hT.txt")));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(hc::StorageGetFileSystemList),
            Success(R"({"list":[{"name":"/dev/vda","mount_point":"/","size":"252G","used":"21G"}]})"));
  EXPECT_EQ(fake.Calls("df").at(0).args, (Args{"-hT", "-x", "tmpfs", "-x", "devtmpfs"}));

  FakePrograms header_only;
  header_only.Reply("df", FakeReply::Out("Filesystem     Type  Size  Used Avail Use% Mounted on\n"));
  header_only.PutFirstOnPath();
  // Only a header means no line qualifies, so the list is null rather than empty.
  EXPECT_EQ(PostToHandler(hc::StorageGetFileSystemList), Success(R"({"list":null})"));

  FakePrograms failing;
  failing.Reply("df", FakeReply::Err("df: /proc/x: Permission denied\n", 1));
  failing.PutFirstOnPath();
  // The reply carries only the exit status, not df's error text.
  EXPECT_EQ(PostToHandler(hc::StorageGetFileSystemList), Fail("获取失败:exit status 1"));
}

TEST(StorageHandlers, DriveList) {
  FakePrograms fake;
  fake.Reply("lsblk", FakeReply::File(Fixture("storage/lsblk-drives-serial.txt")));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveList),
            Success(R"({"list":[{"name":"sda","serial":"S3Z9NB0K123456A","size":"931.5G","device_file":"/dev/sda"},)"
                    R"({"name":"sdb","serial":"WD-WCC4N7PL1234","size":"3.6T","device_file":"/dev/sdb"},)"
                    R"({"name":"nvme0n1","serial":"S4EWNX0R812345K","size":"476.9G","device_file":"/dev/nvme0n1"},)"
                    R"({"name":"vda","serial":"","size":"256G","device_file":"/dev/vda"}]})"));
  EXPECT_EQ(fake.Calls("lsblk").at(0).args,
            (Args{"-o", "NAME,SERIAL,SIZE", "-d", "-n", "-l", "--output=NAME,SERIAL,SIZE", "-t", "-e", "7"}));

  FakePrograms empty;
  empty.Install("lsblk");
  empty.PutFirstOnPath();
  // An lsblk that prints nothing gives an empty array, since this list is not optional.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveList), Success(R"({"list":[]})"));
}

TEST(StorageHandlers, DriveDetail) {
  HostRoot root(Fixture("storage/root"));
  FakePrograms fake;
  // Each device gets its own answer, keyed on the full argument list ending in its /dev/ path.
  fake.ReplyTo("lsblk", With(kDetailLsblk, "/dev/sda"), FakeReply::Out(" 931.5G sda\n"));
  fake.ReplyTo("lsblk", With(kDetailLsblk, "/dev/vda"), FakeReply::File(Fixture("storage/lsblk-detail-vda.txt")));
  fake.ReplyWhen("udevadm", {"--name=/dev/sda"}, FakeReply::File(Fixture("storage/udevadm-sda.txt")));
  fake.ReplyWhen("udevadm", {"--name=/dev/vda"}, FakeReply::File(Fixture("storage/udevadm-vda.txt")));
  fake.PutFirstOnPath();

  // Model and serial come from udev's ID_MODEL and ID_SERIAL, and device is replaced by udev's
  // DEVNAME.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, R"({"name":"sda"})"),
            Success(R"({"name":"sda","model":"Samsung_SSD_860_EVO_1TB",)"
                    R"("serial":"Samsung_SSD_860_EVO_1TB_S3Z9NB0K123456A","size":"931.5G","device":"/dev/sda"})"));
  EXPECT_EQ(fake.Calls("udevadm").at(0).args, (Args{"info", "--query=property", "--name=/dev/sda"}));
  // A virtio disk without serial: udev has no model or serial for it.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, R"({"Name":"vda"})"),
            Success(R"({"name":"vda","model":"","serial":"","size":"256G","device":"/dev/vda"})"));

  // loop0 exists but the arguments leave loop devices out: no line, no drive.
  fake.ReplyTo("lsblk", With(kDetailLsblk, "/dev/loop0"), FakeReply::Out(""));
  // The name passes the check, but empty output fails ParseDriveSize.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, R"({"name":"loop0"})"),
            Fail("获取失败:drive loop0 not found"));
  // ... and where lsblk says so by its status, the status is the answer.
  fake.ReplyTo("lsblk", With(kDetailLsblk, "/dev/zram0"), FakeReply::Out("", 32));
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, R"({"name":"zram0"})"), Fail("获取失败:exit status 32"));
  // Still two: loop0 and zram0 stop before udevadm runs.
  EXPECT_EQ(fake.Calls("udevadm").size(), 2u);

  // lsblk found it, udevadm is not installed: the route still fails.
  FakePrograms no_udev;
  no_udev.ReplyTo("lsblk", With(kDetailLsblk, "/dev/sda"), FakeReply::Out(" 931.5G sda\n"));
  no_udev.UseOnlyOnPath();
  // lsblk answered, so the failure text names udevadm.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, R"({"name":"sda"})"),
            Fail("获取失败:error: udevadm not found. Please install udevadm"));
}

TEST(StorageHandlers, DriveNamesAreCheckedBeforeAnyProgramRuns) {
  HostRoot root(Fixture("storage/root"));
  FakePrograms fake;
  fake.Install("lsblk").Install("udevadm").Install("df");
  fake.PutFirstOnPath();
  const std::string required_detail =
      "Key: 'StorageDiskDriveDetailReq.Name' Error:Field validation for 'Name' failed on the 'required' tag";
  const std::string required_parts =
      "Key: 'StorageGetDiskPartitionReq.Name' Error:Field validation for 'Name' failed on the 'required' tag";
  // A null body, a missing key and an empty name all fail the required rule before any name check.
  for (auto body : {"null", "{}", R"({"name":""})"}) {
    EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, body), Fail(required_detail)) << body;
    EXPECT_EQ(PostToHandler(hc::StorageGetDiskPartitions, body), Fail(required_parts)) << body;
  }
  // An empty body cannot be decoded and fails with "EOF".
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, ""), Fail("EOF"));
  // A number where a string belongs fails decoding; only the error code is pinned.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskPartitions, R"({"name":7})").substr(0, 10), R"({"code":7,)");

  // "sdz" is plain but absent from the fixture tree. The rest fail the character, empty or dot
  // rules, including a full-width letter and a trailing newline.
  for (std::string bad : {"sdz", "-sda", "--help", "-", "..", ".", "../sda", "sda/../sda", "sda1/", "/dev/sda",
                          "a b", "sda;id", "sda\n", "sda\\", "ｓda"}) {
    const std::string req = nlohmann::json{{"name", bad}}.dump();
    for (const auto& h : std::initializer_list<kvz::router::testing::ModuleHandler>{hc::StorageGetDiskDriveDetail, hc::StorageGetDiskPartitions}) {
      auto reply = nlohmann::json::parse(PostToHandler(h, req));
      EXPECT_EQ(reply["code"], 7) << req;
      EXPECT_EQ(reply["msg"], "获取失败:drive " + bad + " not found") << req;
    }
  }
  // Every rejection came from CheckDriveName, since no program ran.
  EXPECT_TRUE(fake.Calls("lsblk").empty());
  EXPECT_TRUE(fake.Calls("udevadm").empty());
}

TEST(StorageHandlers, AnExistingNameStartingWithADashStaysAPath) {
  // A fresh tree per process holding only the entry "-odd", so a dash-led name exists.
  auto dir = std::filesystem::temp_directory_path() / ("kvz-storage-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sys/class/block/-odd");
  HostRoot root(dir.string());
  FakePrograms fake;
  fake.Reply("lsblk", FakeReply::Out("  1G -odd\n"));
  fake.Install("udevadm");
  fake.PutFirstOnPath();
  // The fake udevadm prints nothing, so device keeps lsblk's bare name "-odd".
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskDriveDetail, R"({"name":"-odd"})"),
            Success(R"({"name":"-odd","model":"","serial":"","size":"1G","device":"-odd"})"));
  // The name reaches lsblk only as "/dev/-odd", never as a lone option.
  EXPECT_EQ(fake.Calls("lsblk").at(0).args, With(kDetailLsblk, "/dev/-odd"));
  EXPECT_EQ(fake.Calls("udevadm").at(0).args, (Args{"info", "--query=property", "--name=/dev/-odd"}));
  // "  1G -odd" has two fields, fewer than six, so the list is null and df never runs.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskPartitions, R"({"name":"-odd"})"), Success(R"({"list":null})"));
  EXPECT_EQ(fake.Calls("lsblk").at(1).args, With(kPartLsblk, "/dev/-odd"));
  std::filesystem::remove_all(dir);
}

TEST(StorageHandlers, PartitionsWithTheirUsage) {
  HostRoot root(Fixture("storage/root"));
  FakePrograms fake;
  fake.ReplyTo("lsblk", With(kPartLsblk, "/dev/sda"), FakeReply::File(Fixture("storage/lsblk-partitions-sda.txt")));
  fake.ReplyTo("lsblk", With(kPartLsblk, "/dev/vda"),
               FakeReply::File(Fixture("storage/lsblk-partitions-vda.txt")));
  // Only these two mount points have df answers; the swap marker must never reach df.
  fake.ReplyTo("df", {"-h", "/boot/efi"}, FakeReply::File(Fixture("storage/df-h-boot-efi.txt")));
  fake.ReplyTo("df", {"-h", "/srv/data"}, FakeReply::Err("df: /srv/data: Transport endpoint is not connected\n", 1));
  fake.PutFirstOnPath();

  // The swap marker is no path and is not asked of df; a mount point df
  // cannot read keeps its partition with empty usage.
  EXPECT_EQ(
      PostToHandler(hc::StorageGetDiskPartitions, R"({"name":"sda"})"),
      Success(
          R"({"list":[)"
          R"({"Name":"sda1","Size":"512M","UUID":"1A2B-3C4D","Type":"part","FileSystem":"vfat","MountPoint":"/boot/efi","UsedSize":"6.1M","Available":"505M"},)"
          R"({"Name":"sda2","Size":"16G","UUID":"0b6f1c3e-5d7a-4e8f-9a1b-2c3d4e5f6a7b","Type":"part","FileSystem":"swap","MountPoint":"[SWAP]","UsedSize":"","Available":""},)"
          R"({"Name":"sda3","Size":"64G","UUID":"6f1e2d3c-4b5a-4969-8877-665544332211","Type":"part","FileSystem":"ext4","MountPoint":"/srv/data","UsedSize":"","Available":""}]})"));
  auto df = fake.Calls("df");
  // Two calls in partition order: /boot/efi and then /srv/data, with [SWAP] skipped.
  ASSERT_EQ(df.size(), 2u);
  EXPECT_EQ(df[0].args, (Args{"-h", "/boot/efi"}));
  EXPECT_EQ(df[1].args, (Args{"-h", "/srv/data"}));

  // A file system on the whole disk: no partition, list null.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskPartitions, R"({"name":"vda"})"), Success(R"({"list":null})"));

  fake.ReplyTo("lsblk", With(kPartLsblk, "/dev/sda1"), FakeReply::Err("lsblk: /dev/sda1: failed\n", 1));
  // sda1 passes the name check, and lsblk's exit 1 becomes the route's error.
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskPartitions, R"({"name":"sda1"})"), Fail("获取失败:exit status 1"));

  // Without df the usage cannot be read at all: that is the route's failure.
  FakePrograms no_df;
  // lsblk answers, but PATH has no df, so the first mount point fails the route.
  no_df.ReplyTo("lsblk", With(kPartLsblk, "/dev/sda"), FakeReply::File(Fixture("storage/lsblk-partitions-sda.txt")));
  no_df.UseOnlyOnPath();
  EXPECT_EQ(PostToHandler(hc::StorageGetDiskPartitions, R"({"name":"sda"})"),
            Fail("获取失败:error: df not found. Please install df"));
}
