#include "utils/breakpoint_continue.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "utils/file_operations.h"
#include "utils/md5.h"
#include "utils/staged_file.h"

namespace kvz::utils {

namespace {

constexpr const char* kBreakpointDir = "./breakpointDir/";
constexpr const char* kFinishDir = "./fileDir/";
constexpr const char* kBadName = "文件名或路径不合法";

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

// The chunk number of an entry named "<f>_<n>" with n in plain decimal.
bool ChunkNumber(std::string_view entry, std::string_view file_name, uint64_t& n) {
  if (entry.size() <= file_name.size() + 1) return false;
  if (entry.substr(0, file_name.size()) != file_name || entry[file_name.size()] != '_') return false;
  std::string_view digits = entry.substr(file_name.size() + 1);
  if (digits.size() > 1 && digits[0] == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && p == digits.data() + digits.size();
}

// Appends one chunk's content to fd, feeding the digest when one is given.
Status AppendChunk(int out, const std::string& chunk_path, const std::string& tmp_path, Md5Stream* digest) {
  int in = ::open(chunk_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SysError("open", chunk_path, errno);
  char buf[1 << 16];
  Status st;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      st = SysError("read", chunk_path, errno);
      break;
    }
    if (digest) digest->Update(std::string_view(buf, static_cast<std::size_t>(n)));
    st = WriteAll(out, std::string_view(buf, static_cast<std::size_t>(n)), tmp_path);
    if (!st.ok()) break;
  }
  ::close(in);
  return st;
}

std::string TempName() {
  static std::atomic<uint64_t> counter{0};
  return std::string(kFinishDir) + ".merge-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

bool ValidChunkName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

PathResult BreakPointContinue(std::string_view content, const std::string& file_name, int64_t chunk_number,
                              int64_t /*chunk_total*/, const std::string& file_md5) {
  if (!ValidChunkName(file_name) || !ValidChunkName(file_md5)) return {"", Error(kBadName)};
  std::string dir = std::string(kBreakpointDir) + file_md5 + "/";
  auto made = MkdirAll(dir, 0777);
  if (!made.ok()) return {dir, made};
  std::string path = dir + file_name + "_" + std::to_string(chunk_number);
  // Staged and renamed into place: a chunk that could not be written whole
  // (a full disk) never shows under its name, where a merge would take it;
  // a chunk sent again replaces the old one only once it is complete.
  return {path, WriteFileWhole(path, content, 0666)};
}

namespace {

// The number of chunks of the file stored for the digest; every number from
// 0 to the highest must be there.
Result<uint64_t> CompleteChunks(const std::string& file_name, const std::string& file_md5) {
  const std::string chunk_dir = std::string(kBreakpointDir) + file_md5;
  DIR* d = ::opendir(chunk_dir.c_str());
  if (!d) return SysError("open", chunk_dir, errno);
  std::set<uint64_t> numbers;
  while (dirent* e = ::readdir(d)) {
    uint64_t n = 0;
    if (ChunkNumber(e->d_name, file_name, n)) numbers.insert(n);
  }
  ::closedir(d);

  // A set of distinct numbers is complete exactly when its size is the
  // highest plus one.
  if (numbers.empty() || *numbers.rbegin() + 1 != numbers.size()) {
    uint64_t missing = 0;
    for (uint64_t n : numbers) {
      if (n != missing) break;
      ++missing;
    }
    return Error("缺少分片: " + file_name + "_" + std::to_string(missing));
  }
  return static_cast<uint64_t>(numbers.size());
}

// Whether chunks 0..count-1 of the file are all stored for the digest, as
// regular files.
Status ChunksPresent(const std::string& file_name, const std::string& file_md5, uint64_t count) {
  const std::string chunk_dir = std::string(kBreakpointDir) + file_md5 + "/";
  for (uint64_t i = 0; i < count; ++i) {
    struct stat st;
    std::string path = chunk_dir + file_name + "_" + std::to_string(i);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Error("缺少分片: " + file_name + "_" + std::to_string(i));
  }
  return Ok();
}

// Writes chunks 0..count-1 into a new temporary file in the merge
// directory and answers its path; nothing is left behind on failure.
Result<std::string> MergeToTemp(const std::string& file_name, const std::string& file_md5, uint64_t count,
                                Md5Stream* digest = nullptr) {
  const std::string chunk_dir = std::string(kBreakpointDir) + file_md5;
  (void)MkdirAll(kFinishDir, 0777);
  std::string tmp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    tmp = TempName();
    out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0 && errno != EEXIST) return SysError("open", tmp, errno);
  }
  if (out < 0) return SysError("open", tmp, EEXIST);

  Status st;
  for (uint64_t i = 0; i < count && st.ok(); ++i)
    st = AppendChunk(out, chunk_dir + "/" + file_name + "_" + std::to_string(i), tmp, digest);
  if (st.ok() && ::fsync(out) != 0) st = SysError("sync", tmp, errno);
  if (::close(out) != 0 && st.ok()) st = SysError("close", tmp, errno);
  if (!st.ok()) {
    ::unlink(tmp.c_str());
    return st.error();
  }
  return tmp;
}

Error RenameError(const std::string& from, const std::string& to, int err) {
  return Error("rename " + from + " " + to + ": " + ErrnoText(err));
}

// Moves tmp to path unless path exists; answers false (and keeps tmp)
// when it does. Atomic: two merges racing for one name cannot both win.
Result<bool> RenameNoReplace(const std::string& tmp, const std::string& path) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return RenameError(tmp, path, errno);
  // A file system without the flag: a hard link fails the same way on an
  // existing name.
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return RenameError(tmp, path, errno);
  }
  ::unlink(tmp.c_str());
  return true;
}

}  // namespace

PathResult MakeFile(const std::string& file_name, const std::string& file_md5) {
  if (!ValidChunkName(file_name) || !ValidChunkName(file_md5)) return {"", Error(kBadName)};
  const std::string final_path = std::string(kFinishDir) + file_name;
  auto count = CompleteChunks(file_name, file_md5);
  if (!count.ok()) return {final_path, count.error()};
  auto tmp = MergeToTemp(file_name, file_md5, *count);
  if (!tmp.ok()) return {final_path, tmp.error()};
  if (::rename(tmp->c_str(), final_path.c_str()) != 0) {
    Status st = RenameError(*tmp, final_path, errno);
    ::unlink(tmp->c_str());
    return {final_path, st};
  }
  return {final_path, Ok()};
}

PathResult MakeOwnFile(const std::string& file_name, const std::string& file_md5, uint64_t chunks,
                       bool name_claimed) {
  if (!ValidChunkName(file_name) || !ValidChunkName(file_md5)) return {"", Error(kBadName)};
  const std::string shared_path = std::string(kFinishDir) + file_name;
  uint64_t count = chunks;
  if (count == 0) {
    auto stored = CompleteChunks(file_name, file_md5);
    if (!stored.ok()) return {shared_path, stored.error()};
    count = *stored;
  } else if (auto st = ChunksPresent(file_name, file_md5, count); !st.ok()) {
    return {shared_path, st};
  }
  Md5Stream digest;
  auto tmp = MergeToTemp(file_name, file_md5, count, &digest);
  if (!tmp.ok()) return {shared_path, tmp.error()};
  // The digest the upload was announced with is the only proof that the
  // chunks are the file: a lost, short or foreign chunk shows here.
  if (std::string got = digest.HexDigest(); got != file_md5) {
    ::unlink(tmp->c_str());
    return {shared_path, Error("合并后的文件校验失败: md5 " + got + " != " + file_md5)};
  }

  if (!name_claimed) {
    auto placed = RenameNoReplace(*tmp, shared_path);
    if (!placed.ok()) {
      ::unlink(tmp->c_str());
      return {shared_path, placed.error()};
    }
    if (*placed) return {shared_path, Ok()};
  }
  // The plain name holds other bytes (or is promised to them): the digest's
  // own folder, which only merges of this digest write to.
  const std::string own_dir = std::string(kFinishDir) + file_md5;
  const std::string own_path = own_dir + "/" + file_name;
  Status st = MkdirAll(own_dir, 0777);
  if (st.ok() && ::rename(tmp->c_str(), own_path.c_str()) != 0) st = RenameError(*tmp, own_path, errno);
  if (!st.ok()) {
    ::unlink(tmp->c_str());
    return {shared_path, st};
  }
  return {own_path, Ok()};
}

Status RemoveChunk(const std::string& file_md5) {
  if (!ValidChunkName(file_md5)) return Error(kBadName);
  std::string dir = std::string(kBreakpointDir) + file_md5;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) return Error("unlinkat " + dir + ": " + ec.message());
  return Ok();
}

}  // namespace kvz::utils
