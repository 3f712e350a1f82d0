#include "utils/zip.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "utils/file_operations.h"
#include "utils/staged_file.h"

namespace kvz::utils {

namespace {

std::string ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string ArchiveError(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// dst joined with the entry name as one path, lexically cleaned; an absolute
// name is placed below dst too.
std::string JoinBelow(const std::string& dst, const std::string& name) {
  std::string joined = dst.empty() ? name : dst + "/" + name;
  if (dst.empty())
    while (!joined.empty() && joined.front() == '/') joined.erase(0, 1);
  std::string clean = std::filesystem::path(joined).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::string ParentOf(const std::string& p) {
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Every occurrence of from replaced by to; an empty from puts to before
// every character and at the end, as the peers' replace does.
std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  if (from.empty()) {
    for (char c : s) {
      // Characters, not bytes: keep UTF-8 sequences together.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += to;
      out += c;
    }
    return out + to;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = s.find(from, pos);
    if (at == std::string::npos) break;
    out.append(s, pos, at - pos);
    out += to;
    pos = at + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

struct EntryMode {
  bool dir = false;
  bool symlink = false;
  mode_t perm = 0666;
};

EntryMode ModeOf(zip_t* za, zip_uint64_t i, const std::string& name) {
  EntryMode m;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  bool have = zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0;
  if (have && opsys == ZIP_OPSYS_UNIX) {
    mode_t mode = static_cast<mode_t>(attr >> 16);
    m.dir = S_ISDIR(mode);
    m.symlink = S_ISLNK(mode);
    m.perm = mode & 0777;
  } else if (have) {
    // MS-DOS attributes: 0x10 directory, 0x01 read-only.
    m.dir = (attr & 0x10) != 0;
    m.perm = m.dir ? 0777 : ((attr & 0x01) ? 0444 : 0666);
  }
  if (!name.empty() && name.back() == '/') m.dir = true;
  return m;
}

// Writes entry i to path; written counts the bytes the archive has
// unpacked so far, against limits.max_bytes.
Status ExtractFile(zip_t* za, zip_uint64_t i, const std::string& path, mode_t perm, const UnzipLimits& limits,
                   uint64_t& written) {
  zip_file_t* zf = zip_fopen_index(za, i, 0);
  if (!zf) return Error("open " + std::string(zip_get_name(za, i, 0)) + ": " + ArchiveError(za));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) {
    int e = errno;
    zip_fclose(zf);
    return SysError("open", path, e);
  }
  Status st;
  char buf[1 << 16];
  for (;;) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      st = Error("read " + path + ": " + zip_error_strerror(zip_file_get_error(zf)));
      break;
    }
    written += static_cast<uint64_t>(n);
    if (limits.max_bytes != 0 && written > limits.max_bytes) {
      st = Error("解压后的内容超过 " + std::to_string(limits.max_bytes) + " 字节", kUnzipLimit);
      break;
    }
    std::size_t off = 0;
    while (off < static_cast<std::size_t>(n) && st.ok()) {
      ssize_t w = ::write(fd, buf + off, static_cast<std::size_t>(n) - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        st = SysError("write", path, errno);
      } else {
        off += static_cast<std::size_t>(w);
      }
    }
    if (!st.ok()) break;
  }
  if (::close(fd) != 0 && st.ok()) st = SysError("close", path, errno);
  zip_fclose(zf);
  if (!st.ok() && st.error().kind() == kUnzipLimit) ::unlink(path.c_str());
  return st;
}

// The number of non-empty path elements of an entry name.
uint64_t Depth(const std::string& name) {
  uint64_t n = 0;
  bool in = false;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      in = false;
    } else if (!in) {
      in = true;
      ++n;
    }
  }
  return n;
}

}  // namespace

Result<std::vector<std::string>> Unzip(const std::string& zip_file, const std::string& dst,
                                       const UnzipLimits& limits) {
  int code = 0;
  zip_t* za = zip_open(zip_file.c_str(), ZIP_RDONLY, &code);
  if (!za) return Error("open " + zip_file + ": " + ZipErrorText(code));
  std::vector<std::string> paths;
  Status st;
  zip_int64_t count = zip_get_num_entries(za, 0);
  // The count is that of the central directory, which is what the loop
  // below walks: too many entries are refused before any is written.
  if (limits.max_entries != 0 && count > 0 && static_cast<uint64_t>(count) > limits.max_entries) {
    zip_discard(za);
    return Error("压缩包的条目超过 " + std::to_string(limits.max_entries) + " 个", kUnzipLimit);
  }
  uint64_t written = 0;
  for (zip_int64_t k = 0; k < count && st.ok(); ++k) {
    auto i = static_cast<zip_uint64_t>(k);
    const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    std::string name = raw ? raw : "";
    if (name.find("..") != std::string::npos) {
      st = Error(name + " 文件名不合法");
      break;
    }
    EntryMode mode = ModeOf(za, i, name);
    if (mode.symlink) {
      // A link could point anywhere; later entries would be written through it.
      st = Error(name + " 是符号链接,不能解压");
      break;
    }
    if (limits.max_depth != 0 && Depth(name) > limits.max_depth) {
      st = Error("压缩包条目的路径层级超过 " + std::to_string(limits.max_depth) + " 层", kUnzipLimit);
      break;
    }
    std::string path = JoinBelow(dst, name);
    paths.push_back(path);
    if (mode.dir) {
      (void)MkdirAll(path, 0777);
      continue;
    }
    st = MkdirAll(ParentOf(path), 0777);
    if (st.ok()) st = ExtractFile(za, i, path, mode.perm, limits, written);
  }
  zip_discard(za);
  if (!st.ok()) return st.error();
  return paths;
}

Status ZipFiles(const std::string& filename, const std::vector<std::string>& files,
                const std::string& old_form, const std::string& new_form) {
  // The library writes the archive under a temporary name beside it and
  // renames it into place when it is closed, so an archive that cannot be
  // written whole (a full disk, an unwritable folder) leaves nothing behind:
  // neither an empty or truncated file under the name nor the temporary
  // one. An archive already there stays as it was until the new one is
  // complete. A new archive gets the mode of a new file (0666 before the
  // mask), an existing one keeps its own.
  int code = 0;
  zip_t* za = zip_open(filename.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) return Error("open " + filename + ": " + ZipErrorText(code));

  for (const std::string& file : files) {
    struct stat st;
    int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::fstat(in, &st) != 0) {
      int e = errno;
      if (in >= 0) ::close(in);
      zip_discard(za);
      return SysError("open", file, e);
    }
    ::close(in);
    if (!S_ISREG(st.st_mode)) {
      zip_discard(za);
      return SysError("read", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
    if (!src) {
      Error err("open " + file + ": " + ArchiveError(za));
      zip_discard(za);
      return err;
    }
    std::string name = ReplaceAll(file, old_form, new_form);
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      Error err("add " + name + ": " + ArchiveError(za));
      zip_source_free(src);
      zip_discard(za);
      return err;
    }
    auto u = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, u, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(za, u, st.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(st.st_mode & 0xFFFF) << 16) != 0) {
      Error err("add " + name + ": " + ArchiveError(za));
      zip_discard(za);
      return err;
    }
  }

  bool empty = zip_get_num_entries(za, 0) == 0;
  if (zip_close(za) != 0) {
    Error err("close " + filename + ": " + ArchiveError(za));
    zip_discard(za);
    return err;
  }
  if (empty) {
    // The library removes an archive without entries; write the bare end
    // record, which is an empty archive every reader accepts, whole or not
    // at all.
    static const char kEnd[22] = {'P', 'K', 5, 6};
    return WriteFileWhole(filename, std::string_view(kEnd, sizeof kEnd), 0666);
  }
  return Ok();
}

}  // namespace kvz::utils
