// The chunk store, directory and file helpers, and zip archives, each in a
// fresh temporary working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "utils/breakpoint_continue.h"
#include "utils/directory.h"
#include "utils/file_operations.h"
#include "utils/md5.h"
#include "utils/zip.h"
#include "tests/kit/tmpfs.h"

namespace ft {
struct Inner {
  std::string Text;
};
struct Form {
  std::string Name;
  std::string Phone;
  int Age = 0;
  std::vector<std::string> Tags;
  Inner Child;
};
}  // namespace ft
KVZ_RECORD(ft::Inner, KVZ_FIELD(ft::Inner, Text));
KVZ_RECORD(ft::Form, KVZ_FIELD(ft::Form, Name), KVZ_FIELD(ft::Form, Phone), KVZ_FIELD(ft::Form, Age),
           KVZ_FIELD(ft::Form, Tags), KVZ_FIELD(ft::Form, Child));

namespace {

namespace fs = std::filesystem;
using namespace kvz::utils;

std::string Read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const std::string& p, const std::string& content) {
  fs::create_directories(fs::path(p).parent_path().empty() ? fs::path(".") : fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

mode_t Mode(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string Text(const kvz::Status& st) { return st.ok() ? "" : st.error().text(); }

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_mask_ = ::umask(022);
    old_cwd_ = fs::current_path();
    char tmpl[] = "/tmp/kvz-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    ::umask(old_mask_);
  }
  std::string dir_;
  fs::path old_cwd_;
  mode_t old_mask_ = 022;
};

// ---- chunk store ----

TEST_F(FilesTest, ChunksWriteMergeAndRemove) {
  auto c3 = BreakPointContinue("D", "a.bin", 3, 4, "d");
  ASSERT_TRUE(c3.ok()) << Text(c3.status);
  EXPECT_EQ(c3.path, "./breakpointDir/d/a.bin_3");
  EXPECT_EQ(Read(c3.path), "D");
  EXPECT_EQ(Mode(c3.path), 0644u);  // 0666 before the mask

  ASSERT_TRUE(BreakPointContinue("A", "a.bin", 0, 4, "d").ok());
  ASSERT_TRUE(BreakPointContinue("B-old", "a.bin", 1, 4, "d").ok());
  ASSERT_TRUE(BreakPointContinue("B", "a.bin", 1, 4, "d").ok());  // a resent chunk replaces the old one
  ASSERT_TRUE(BreakPointContinue("C", "a.bin", 2, 4, "d").ok());
  // Entries that are not this file's chunks do not count.
  Write("./breakpointDir/d/b.bin_4", "x");
  Write("./breakpointDir/d/a.bin_x", "x");
  Write("./breakpointDir/d/a.bin_01", "x");
  Write("./breakpointDir/d/a.bin_", "x");

  auto merged = MakeFile("a.bin", "d");
  ASSERT_TRUE(merged.ok()) << Text(merged.status);
  EXPECT_EQ(merged.path, "./fileDir/a.bin");
  EXPECT_EQ(Read("./fileDir/a.bin"), "ABCD");
  EXPECT_EQ(Mode("./fileDir/a.bin"), 0644u);

  // A repeated merge replaces the file; it never doubles it.
  ASSERT_TRUE(MakeFile("a.bin", "d").ok());
  EXPECT_EQ(Read("./fileDir/a.bin"), "ABCD");
  // The chunks stay, and no temporary file is left behind.
  EXPECT_TRUE(fs::exists("./breakpointDir/d/a.bin_0"));
  EXPECT_EQ(std::distance(fs::directory_iterator("./fileDir"), fs::directory_iterator{}), 1);

  ASSERT_TRUE(BreakPointContinue("z", "z.bin", 0, 1, "other").ok());
  EXPECT_TRUE(RemoveChunk("d").ok());
  EXPECT_FALSE(fs::exists("./breakpointDir/d"));
  EXPECT_TRUE(fs::exists("./breakpointDir/other/z.bin_0"));
  EXPECT_TRUE(RemoveChunk("d").ok());  // already gone
}

TEST_F(FilesTest, MergeNeedsEveryChunkFromZero) {
  Write("./fileDir/a.bin", "old");
  for (int n : {1, 2, 3}) ASSERT_TRUE(BreakPointContinue("x", "a.bin", n, 3, "d").ok());
  auto r = MakeFile("a.bin", "d");
  EXPECT_EQ(Text(r.status), "缺少分片: a.bin_0");
  EXPECT_EQ(r.path, "./fileDir/a.bin");
  EXPECT_EQ(Read("./fileDir/a.bin"), "old");  // untouched

  ASSERT_TRUE(BreakPointContinue("x", "a.bin", 0, 3, "d").ok());
  fs::remove("./breakpointDir/d/a.bin_2");
  EXPECT_EQ(Text(MakeFile("a.bin", "d").status), "缺少分片: a.bin_2");

  // No chunks at all, and no chunk directory at all.
  ASSERT_TRUE(BreakPointContinue("x", "b.bin", 0, 1, "e").ok());
  EXPECT_EQ(Text(MakeFile("c.bin", "e").status), "缺少分片: c.bin_0");
  auto none = MakeFile("a.bin", "nodigest");
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.path, "./fileDir/a.bin");
}

// Everything below a directory, as relative paths, sorted.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The chunk store and the merge on a disk that fills up: a chunk that does
// not fit leaves no file (and an earlier copy of it as it was), a merge that
// does not fit leaves no merged file, and no temporary file stays anywhere.
TEST_F(FilesTest, AFullDiskLeavesNoChunkAndNoMergedFile) {
  kvz::testkit::SmallDisk disk(dir_ + "/disk", 256);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  fs::current_path(disk.path());

  const std::string small(40 * 1024, 'a');
  ASSERT_TRUE(BreakPointContinue(small, "f.bin", 0, 3, "d").ok());
  ASSERT_TRUE(BreakPointContinue(small, "f.bin", 1, 3, "d").ok());
  auto big = BreakPointContinue(std::string(300 * 1024, 'b'), "f.bin", 2, 3, "d");
  EXPECT_FALSE(big.ok());
  EXPECT_NE(Text(big.status).find("no space left on device"), std::string::npos) << Text(big.status);
  EXPECT_EQ(Tree("breakpointDir"), (std::vector<std::string>{"d", "d/f.bin_0", "d/f.bin_1"}));
  // A chunk sent again that does not fit keeps the copy stored before.
  EXPECT_FALSE(BreakPointContinue(std::string(300 * 1024, 'c'), "f.bin", 1, 3, "d").ok());
  EXPECT_EQ(Read("breakpointDir/d/f.bin_1"), small);

  // Three chunks of 50 KiB fit; their merge (150 KiB more) does not.
  fs::remove_all("breakpointDir/d");
  const std::string part(50 * 1024, 'm');
  std::string whole;
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(BreakPointContinue(part, "m.bin", n, 3, "e").ok()) << n;
    whole += part;
  }
  const std::string md5 = kvz::utils::MD5V(whole);
  fs::rename("breakpointDir/e", "breakpointDir/" + md5);
  auto merged = MakeOwnFile("m.bin", md5, 3, false);
  EXPECT_FALSE(merged.ok());
  EXPECT_EQ(merged.path, "./fileDir/m.bin");
  EXPECT_TRUE(Tree("fileDir").empty()) << Tree("fileDir").size();

  // With room again the same merge succeeds.
  fs::remove("breakpointDir/" + md5 + "/m.bin_2");
  std::string two = part + part;
  fs::rename("breakpointDir/" + md5, "breakpointDir/" + kvz::utils::MD5V(two));
  auto fits = MakeOwnFile("m.bin", kvz::utils::MD5V(two), 2, false);
  ASSERT_TRUE(fits.ok()) << Text(fits.status);
  EXPECT_EQ(Read("fileDir/m.bin"), two);
  EXPECT_EQ(Tree("fileDir"), (std::vector<std::string>{"m.bin"}));
  fs::current_path(dir_);
}

// The merge of an upload places only the file the upload's digest names,
// from exactly the chunks its record counts.
TEST_F(FilesTest, OwnMergeChecksTheDigestAndTheCount) {
  const std::string md5 = kvz::utils::MD5V("hello world");
  ASSERT_TRUE(BreakPointContinue("hello ", "h.txt", 0, 2, md5).ok());
  ASSERT_TRUE(BreakPointContinue("WORLD", "h.txt", 1, 2, md5).ok());
  auto wrong = MakeOwnFile("h.txt", md5, 2, false);
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(Text(wrong.status).find("校验失败"), std::string::npos) << Text(wrong.status);
  EXPECT_FALSE(fs::exists("fileDir/h.txt"));
  EXPECT_TRUE(Tree("fileDir").empty());

  ASSERT_TRUE(BreakPointContinue("world", "h.txt", 1, 2, md5).ok());
  // A stray chunk past the count is not merged.
  ASSERT_TRUE(BreakPointContinue("!", "h.txt", 2, 2, md5).ok());
  EXPECT_EQ(Text(MakeOwnFile("h.txt", md5, 3, false).status).find("校验失败") != std::string::npos, true);
  auto right = MakeOwnFile("h.txt", md5, 2, false);
  ASSERT_TRUE(right.ok()) << Text(right.status);
  EXPECT_EQ(Read("fileDir/h.txt"), "hello world");
  // A count past the stored chunks is a gap.
  EXPECT_EQ(Text(MakeOwnFile("h.txt", md5, 5, false).status), "缺少分片: h.txt_3");
}

TEST_F(FilesTest, UnreadableChunkFailsWithoutLeavingAFile) {
  ASSERT_TRUE(BreakPointContinue("A", "a.bin", 0, 2, "d").ok());
  fs::create_directories("./breakpointDir/d/a.bin_1");  // a directory where a chunk should be
  auto r = MakeFile("a.bin", "d");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(Text(r.status).find("a.bin_1"), std::string::npos) << Text(r.status);
  EXPECT_FALSE(fs::exists("./fileDir/a.bin"));
  EXPECT_TRUE(fs::is_empty("./fileDir"));
}

TEST_F(FilesTest, HostileChunkNamesAreRefused) {
  ASSERT_TRUE(BreakPointContinue("keep", "k.bin", 0, 1, "keep").ok());
  const std::string bad[] = {"", ".", "..", "../a.bin", "a/b", "/abs", "x..y", std::string("a\0b", 3)};
  for (const auto& name : bad) {
    auto w = BreakPointContinue("x", name, 0, 1, "d");
    EXPECT_EQ(Text(w.status), "文件名或路径不合法") << "name [" << name << "]";
    EXPECT_EQ(w.path, "");
    auto w2 = BreakPointContinue("x", "a.bin", 0, 1, name);
    EXPECT_EQ(Text(w2.status), "文件名或路径不合法") << "digest [" << name << "]";
    EXPECT_EQ(Text(MakeFile(name, "keep").status), "文件名或路径不合法");
    EXPECT_EQ(Text(MakeFile("k.bin", name).status), "文件名或路径不合法");
    EXPECT_EQ(Text(RemoveChunk(name)), "文件名或路径不合法") << "[" << name << "]";
  }
  EXPECT_FALSE(fs::exists("./breakpointDir/d"));
  EXPECT_FALSE(fs::exists("./fileDir"));
  EXPECT_FALSE(fs::exists("a.bin_0"));
  EXPECT_TRUE(fs::exists("./breakpointDir/keep/k.bin_0"));
}

// ---- directories and files ----

TEST_F(FilesTest, PathExistsAndCreateDir) {
  Write("file", "x");
  auto f = PathExists("file");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text(), "存在同名文件");
  auto missing = PathExists("missing");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);

  EXPECT_TRUE(CreateDir({"a/b/c", "a", "d"}).ok());
  EXPECT_TRUE(fs::is_directory("a/b/c"));
  EXPECT_TRUE(fs::is_directory("d"));
  EXPECT_EQ(Mode("a/b/c"), 0755u);
  EXPECT_EQ(Text(CreateDir({"e", "file", "g"})), "存在同名文件");
  EXPECT_TRUE(fs::is_directory("e"));
  EXPECT_FALSE(fs::exists("g"));
}

TEST_F(FilesTest, FileExist) {
  Write("file", "x");
  fs::create_directory("dir");
  fs::create_symlink("nowhere", "dangling");
  EXPECT_TRUE(FileExist("file"));
  EXPECT_FALSE(FileExist("dir"));
  EXPECT_FALSE(FileExist("missing"));
  EXPECT_TRUE(FileExist("dangling"));    // the link itself
  EXPECT_TRUE(FileExist("file/inner"));  // looking fails, but not as "missing"
}

TEST_F(FilesTest, FileMove) {
  Write("src.txt", "content");
  EXPECT_TRUE(FileMove("src.txt", "").ok());
  EXPECT_TRUE(fs::exists("src.txt"));

  ASSERT_TRUE(FileMove("src.txt", "new/deep/dst.txt").ok());
  EXPECT_FALSE(fs::exists("src.txt"));
  EXPECT_EQ(Read("new/deep/dst.txt"), "content");
  EXPECT_EQ(Mode("new/deep"), 0755u);

  Write("other.txt", "other");
  ASSERT_TRUE(FileMove("other.txt", dir_ + "/new/./deep/../deep/dst.txt").ok());
  EXPECT_EQ(Read("new/deep/dst.txt"), "other");  // replaced

  auto err = FileMove("missing.txt", "x/y.txt");
  ASSERT_FALSE(err.ok());
  EXPECT_NE(Text(err).find("no such file or directory"), std::string::npos) << Text(err);
}

TEST_F(FilesTest, TrimSpace) {
  ft::Form f{" \t名字\u3000 ", "\n 123 ", 3, {" a "}, {" inner "}};
  TrimSpace(f);
  EXPECT_EQ(f.Name, "名字");
  EXPECT_EQ(f.Phone, "123");
  EXPECT_EQ(f.Tags[0], " a ");
  EXPECT_EQ(f.Child.Text, " inner ");
  std::string s = " x ";
  TrimSpace(s);  // not a record: left alone
  EXPECT_EQ(s, " x ");
  EXPECT_EQ(TrimSpaceText("\xc2\xa0" "a b\xe2\x80\x83"), "a b");
  EXPECT_EQ(TrimSpaceText("   "), "");
}

// ---- zip ----

struct RawEntry {
  std::string name;
  std::string content;
  uint32_t unix_mode;  // full st_mode, file type included
};

void MakeArchive(const std::string& path, const std::vector<RawEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (S_ISDIR(e.unix_mode)) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
  }
  ASSERT_EQ(zip_close(za), 0);
}

TEST_F(FilesTest, ZipRoundTrip) {
  const std::string gen = dir_ + "/gen/";
  Write(gen + "server/a.go", "package a\n");
  Write(gen + "web/中文.vue", std::string(100000, 'z'));
  ::chmod((gen + "server/a.go").c_str(), 0755);
  ASSERT_TRUE(ZipFiles("out.zip", {gen + "server/a.go", gen + "web/中文.vue"}, gen, "").ok());
  EXPECT_EQ(Mode("out.zip"), 0644u);  // a new file's mode, 0666 before the mask

  auto paths = Unzip("out.zip", "extract");
  ASSERT_TRUE(paths.ok()) << paths.error().text();
  EXPECT_EQ(*paths, (std::vector<std::string>{"extract/server/a.go", "extract/web/中文.vue"}));
  EXPECT_EQ(Read("extract/server/a.go"), "package a\n");
  EXPECT_EQ(Read("extract/web/中文.vue"), std::string(100000, 'z'));
  EXPECT_EQ(Mode("extract/server/a.go"), 0755u);
  EXPECT_EQ(Mode("extract/web/中文.vue"), 0644u);

  // Entries are deflated.
  int err = 0;
  zip_t* za = zip_open("out.zip", ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, 1, 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LT(st.comp_size, 10000u);
  zip_discard(za);

  // A name replacement that changes nothing keeps the full paths.
  ASSERT_TRUE(ZipFiles("same.zip", {gen + "server/a.go"}, ".", ".").ok());
  auto same = Unzip("same.zip", "s");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ((*same)[0], "s" + gen + "server/a.go");  // absolute name placed below the target
}

TEST_F(FilesTest, ZipFilesFailures) {
  Write("a.txt", "a");
  auto missing = ZipFiles("x.zip", {"a.txt", "missing.txt"}, "", "");
  EXPECT_EQ(Text(missing), "open missing.txt: no such file or directory");
  fs::create_directory("adir");
  EXPECT_FALSE(ZipFiles("y.zip", {"adir"}, "", "").ok());
  EXPECT_FALSE(ZipFiles("nodir/z.zip", {"a.txt"}, "", "").ok());

  // No files: still a valid, empty archive.
  ASSERT_TRUE(ZipFiles("empty.zip", {}, "", "").ok());
  auto none = Unzip("empty.zip", "e");
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_TRUE(none->empty());
}

// An archive that cannot be written whole leaves nothing at its name: not
// on a full disk, not on a read-only one, and an archive already there
// stays as it was.
TEST_F(FilesTest, ZipFilesOnAFullOrReadOnlyDiskLeavesNoFile) {
  // Random bytes do not deflate: 200 KiB stays about 200 KiB.
  std::string noise(200 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  Write("noise.bin", noise);
  Write("small.txt", "small");
  {
    kvz::testkit::SmallDisk disk(dir_ + "/full", 128);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string target = disk.path() + "/out.zip";
    EXPECT_FALSE(ZipFiles(target, {"noise.bin"}, "", "").ok());
    EXPECT_TRUE(Tree(disk.path()).empty());
    ASSERT_TRUE(ZipFiles(target, {"small.txt"}, "", "").ok());
    const std::string before = Read(target);
    EXPECT_FALSE(ZipFiles(target, {"small.txt", "noise.bin"}, "", "").ok());
    EXPECT_EQ(Read(target), before);
    EXPECT_EQ(Tree(disk.path()), (std::vector<std::string>{"out.zip"}));
  }
  {
    kvz::testkit::SmallDisk disk(dir_ + "/ro", 128, true);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    EXPECT_FALSE(ZipFiles(disk.path() + "/out.zip", {"small.txt"}, "", "").ok());
    EXPECT_FALSE(ZipFiles(disk.path() + "/empty.zip", {}, "", "").ok());
    EXPECT_TRUE(Tree(disk.path()).empty());
  }
}

// Archive bombs: what an archive unpacks to is counted while it is
// unpacked, so neither a small archive of a huge entry, nor one of very
// many entries, nor one of very deep names gets past the bounds.
TEST_F(FilesTest, UnzipLimitsAreCheckedWhileUnpacking) {
  const std::string zeros(1 << 20, '\0');  // deflates to about 1 KiB
  MakeArchive("size.zip", {{"a.txt", "first", S_IFREG | 0644}, {"big.bin", zeros, S_IFREG | 0644}});
  EXPECT_LT(fs::file_size("size.zip"), 8192u);
  UnzipLimits limits;
  limits.max_bytes = 256 * 1024;
  auto size = Unzip("size.zip", "out1", limits);
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().kind(), kUnzipLimit);
  EXPECT_FALSE(fs::exists("out1/big.bin"));  // the file being written goes
  EXPECT_TRUE(Unzip("size.zip", "out1b", UnzipLimits{2u << 20, 0, 0}).ok());

  std::vector<RawEntry> many;
  for (int i = 0; i < 300; ++i) many.push_back({"d/" + std::to_string(i), "", S_IFREG | 0644});
  MakeArchive("many.zip", many);
  auto count = Unzip("many.zip", "out2", UnzipLimits{0, 100, 0});
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error().kind(), kUnzipLimit);
  EXPECT_FALSE(fs::exists("out2"));  // refused before the first entry
  EXPECT_TRUE(Unzip("many.zip", "out2b", UnzipLimits{0, 300, 0}).ok());

  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "x/";
  MakeArchive("deep.zip", {{deep + "f", "f", S_IFREG | 0644}});
  auto depth = Unzip("deep.zip", "out3", UnzipLimits{0, 0, 32});
  ASSERT_FALSE(depth.ok());
  EXPECT_EQ(depth.error().kind(), kUnzipLimit);
  EXPECT_FALSE(fs::exists("out3"));
  EXPECT_TRUE(Unzip("deep.zip", "out3b", UnzipLimits{0, 0, 41}).ok());
}

TEST_F(FilesTest, UnzipRefusesDotDotAndLinks) {
  MakeArchive("dots.zip", {{"ok.txt", "fine", S_IFREG | 0644}, {"x/../../evil", "bad", S_IFREG | 0644}});
  auto dots = Unzip("dots.zip", "out");
  ASSERT_FALSE(dots.ok());
  EXPECT_EQ(dots.error().text(), "x/../../evil 文件名不合法");
  EXPECT_TRUE(fs::exists("out/ok.txt"));  // what came before stays
  EXPECT_FALSE(fs::exists("evil"));

  MakeArchive("notes.zip", {{"notes..txt", "x", S_IFREG | 0644}});
  EXPECT_EQ(Unzip("notes.zip", "out2").error().text(), "notes..txt 文件名不合法");

  MakeArchive("link.zip", {{"link", "/etc", S_IFLNK | 0777}, {"link/passwd", "owned", S_IFREG | 0644}});
  auto link = Unzip("link.zip", "out3");
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().text(), "link 是符号链接,不能解压");
  EXPECT_FALSE(fs::exists(fs::symlink_status("out3/link")));
}

TEST_F(FilesTest, UnzipPlacementAndModes) {
  MakeArchive("m.zip", {{"d/", "", S_IFDIR | 0755},
                        {"d/suid", "s", S_IFREG | 04755},
                        {"/abs/file", "abs", S_IFREG | 0600},
                        {"./dot/f", "dot", S_IFREG | 0644}});
  auto paths = Unzip("m.zip", "out");
  ASSERT_TRUE(paths.ok()) << paths.error().text();
  EXPECT_EQ(*paths, (std::vector<std::string>{"out/d", "out/d/suid", "out/abs/file", "out/dot/f"}));
  EXPECT_TRUE(fs::is_directory("out/d"));
  EXPECT_EQ(Mode("out/d/suid"), 0755u);  // no setuid bit
  EXPECT_EQ(Read("out/abs/file"), "abs");
  EXPECT_EQ(Mode("out/abs/file"), 0600u);
  EXPECT_EQ(Read("out/dot/f"), "dot");

  EXPECT_FALSE(Unzip("missing.zip", "x").ok());
}

}  // namespace
