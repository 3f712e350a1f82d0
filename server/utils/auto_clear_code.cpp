/*
 * Loads the whole file, finds the first line equal to code after Trim and rewrites the file
 * without it via WriteAll; a failed read or no match leaves the file untouched.
 */
#include "utils/auto_clear_code.h"

#include "utils/file_operations.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kvz::utils {
namespace {

std::string_view Trim(std::string_view s) {
  // Six ASCII white-space characters, so "  foo\r" from a CRLF file compares equal to "foo".
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

Status WriteAll(const std::string& path, std::string_view text) {
  // Truncates the file in place; 0600 applies only when the file is created here.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return SysError("open", path, errno);
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return SysError("write", path, e);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return SysError("close", path, errno);
  return Ok();
}

}  // namespace

Status AutoClearCode(const std::string& path, std::string_view code) {
  auto text = ReadWholeFile(path);
  if (!text) return text.error();
  const std::string& s = *text;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) return Error("未找到内容");
    if (Trim(std::string_view(s).substr(start, nl - start)) == code) {
      // For "a\nb\nc\n" and code "b": start 2, nl 3, out "a\nc\n".
      std::string out = s.substr(0, start) + s.substr(nl + 1);
      return WriteAll(path, out);
    }
    start = nl + 1;
  }
}

}  // namespace kvz::utils
