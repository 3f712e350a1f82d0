/*
 * Wraps POSIX calls for reading, moving and creating files, and turns errno values into texts of
 * the form "<op> <path>: <reason>". ReadChunks streams a file through a callback, and
 * ReadWholeFile collects those pieces into one string. FileMove builds a missing target directory
 * with MkdirAll before a single rename. TrimSpaceText walks UTF-8 text from both ends, asking
 * SpaceAt how long each white-space character is.
 */
#include "utils/file_operations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kvz::utils {

std::string ErrnoText(int err) {
  // Lower-case first letter, as the peers' error texts read
  // ("no such file or directory"); "EOF"-like acronyms stay.
  std::string reason = std::strerror(err);
  // Only the first letter is lowered, and only when the second is not upper-case. So "No such file
  // or directory" becomes "no such file or directory", while a reason opening with an acronym
  // keeps its capitals.
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  return Error(std::string(op) + " " + std::string(path) + ": " + ErrnoText(err));
}

Status ReadChunks(const std::string& path, const std::function<void(const char*, size_t)>& piece,
                  std::string_view shown) {
  if (shown.empty()) shown = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", shown, errno);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried. errno is saved before close, because close may
      // overwrite it.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SysError("read", shown, err);
    }
    if (n == 0) break;
    // Each piece is at most the 64 KiB buffer, and the buffer is reused by the next read, so the
    // callback must copy whatever it keeps.
    piece(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Ok();
}

Result<std::string> ReadWholeFile(const std::string& path, std::string_view shown) {
  std::string text;
  Status st = ReadChunks(path, [&](const char* p, size_t n) { text.append(p, n); }, shown);
  if (!st.ok()) return st.error();
  return text;
}

std::string DirName(const std::string& p) {
  auto pos = p.find_last_of('/');
  if (pos == std::string::npos) return ".";
  // A single leading slash keeps the root: "/x" gives "/". Only the last slash counts, so "a/b/"
  // gives "a/b".
  if (pos == 0) return "/";
  return p.substr(0, pos);
}

std::string BaseName(const std::string& p) {
  auto pos = p.find_last_of('/');
  return pos == std::string::npos ? p : p.substr(pos + 1);
}

Status MkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return Ok();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SysError("mkdir", path, ENOTDIR);
  }
  // Parents first, then this one.
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  auto slash = parent.rfind('/');
  // Trailing slashes are dropped before finding the parent, so "a/b/" recurses on "a". The slash >
  // 0 test stops the recursion at a name directly under the root, such as "/a".
  if (slash != std::string::npos && slash > 0) {
    auto st2 = MkdirAll(parent.substr(0, slash), mode);
    if (!st2.ok()) return st2;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    // Someone else may have made it meanwhile.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return SysError("mkdir", path, e);
  }
  return Ok();
}

namespace {

// The absolute, lexically cleaned form of a path, without a trailing slash.
Result<std::string> Absolute(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return Error("abs " + p + ": " + ec.message());
  std::string s = abs.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Dir(const std::string& abs) {
  auto slash = abs.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return abs.substr(0, slash);
}

}  // namespace

Status FileMove(const std::string& src, const std::string& dst) {
  if (dst.empty()) return Ok();
  auto from = Absolute(src);
  if (!from) return from.error();
  auto to = Absolute(dst);
  if (!to) return to.error();
  std::string dir = Dir(*to);
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st;
    // At most two rounds: each round stats the target directory, stops if it is there, and
    // otherwise creates it with its parents.
    if (::stat(dir.c_str(), &st) == 0) break;
    auto made = MkdirAll(dir, 0755);
    if (!made.ok()) return made;
  }
  if (::rename(from->c_str(), to->c_str()) != 0) {
    return Error("rename " + *from + " " + *to + ": " + ErrnoText(errno));
  }
  return Ok();
}

bool FileExist(const std::string& path) {
  struct stat st;
  // A failed lstat counts as existing unless the cause is ENOENT, so "file/inner" (which fails
  // with ENOTDIR) is true. lstat does not follow links, so a dangling link is also true.
  if (::lstat(path.c_str(), &st) != 0) return errno != ENOENT;
  return !S_ISDIR(st.st_mode);
}

namespace {

// Length of the white-space character at s[i] (0 when there is none).
std::size_t SpaceAt(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Bytes past the end read as 0, which matches no byte of any listed sequence, so a sequence cut
  // off at the end is not taken as a space.
  auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  if (c == 0xC2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && at(i + 1) == 0x80) {
    unsigned char d = at(i + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;    // U+205F
  if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;    // U+3000
  return 0;
}

}  // namespace

std::string TrimSpaceText(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t n = SpaceAt(s, b);
    if (!n) break;
    b += n;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Find the start of the last character and test it.
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    std::size_t n = SpaceAt(s, k);
    // The space must end exactly at e. For "a b" followed by E2 80 83, e is 6; k steps back to 3,
    // SpaceAt gives 3, and 3+3 equals 6, so e becomes 3 and the result is "a b".
    if (!n || k + n != e) break;
    e = k;
  }
  return std::string(s.substr(b, e - b));
}

}  // namespace kvz::utils
