/*
 * Reads, appends to and rewrites an account's authorized_keys file through one chain of
 * descriptors. The home is opened by its path; ".ssh" and the key file are then opened relative to
 * it with O_NOFOLLOW, and fstat checks the object actually opened, so a swap after the check has
 * no effect on the descriptor in use. AppendKey and RemoveKey hold one process-wide mutex for the
 * whole edit, so two edits in this server cannot interleave. ReadKeyFile takes no lock; because
 * RemoveKey replaces the file by rename, a read opens either the old file or the new one.
 */
#include "modules/account/service/ssh_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "modules/overview/service/overview_service.h"

namespace kvz::account::service {

namespace {

constexpr const char* kSshDir = ".ssh";
constexpr const char* kKeyFile = "authorized_keys";
constexpr std::string_view kHomeMissing = "account.home_missing";

// The function-local static gives one mutex shared by every key file, created on first use.
std::mutex& KeyFilesMu() {
  static std::mutex m;
  return m;
}

// errno as the texts of file errors read ("no such file or directory").
std::string ErrText(int err) {
  std::string s = std::strerror(err);
  // strerror texts begin with a capital letter; lowering it makes messages read like "open
  // /home/bob/.ssh: no such file or directory".
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}
Error FileError(const char* op, const std::string& path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, ErrText(err)));
}

// Owns one descriptor and closes it on destruction. A move hands the descriptor over and leaves
// the source at -1, so each descriptor is closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes and reports the close's error (a write may only fail here).
  int Close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

struct Paths {
  std::string home, dir, file;  // as shown in messages (the host's own paths)
};
// Trailing slashes are removed so messages show a single separator; a home of "/" gives "/.ssh"
// and "/.ssh/authorized_keys" rather than "//.ssh".
Paths PathsOf(const PasswdEntry& a) {
  std::string home = a.home;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  std::string sep = home == "/" ? "" : "/";
  return {home, home + sep + kSshDir, home + sep + kSshDir + "/" + kKeyFile};
}

// Why an entry that O_NOFOLLOW refused cannot be used.
Error Refusal(int dirfd, const char* name, const std::string& shown, int err) {
  // The entry is looked at again without following it, so a symbolic link gets its own message and
  // any other open error keeps its errno text.
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return Error(fmt::format("refusing {}: it is a symbolic link", shown));
  return FileError("open", shown, err);
}

// Type and owner of an opened ".ssh" or key file.
Status CheckOpened(int fd, const PasswdEntry& a, const std::string& shown, bool dir, struct stat* out = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileError("stat", shown, errno);
  if (dir && !S_ISDIR(st.st_mode)) return Error(fmt::format("refusing {}: it is not a directory", shown));
  if (!dir && !S_ISREG(st.st_mode)) return Error(fmt::format("refusing {}: it is not a regular file", shown));
  // Only the account or root may own the entry. A key file with more than one link is refused,
  // because writing it would also change the same content under another name.
  if (st.st_uid != a.uid && st.st_uid != 0)
    return Error(fmt::format("refusing {}: it belongs to uid {}, not to {} or root", shown, st.st_uid, a.name));
  if (!dir && st.st_nlink > 1)
    return Error(fmt::format("refusing {}: it has {} hard links", shown, st.st_nlink));
  if (out) *out = st;
  return Ok();
}

Result<Fd> OpenHome(const Paths& p) {
  // The home path itself comes from the passwd file, which only root
  // writes; links along it are the administrator's own.
  Fd fd(::open(overview::service::HostPath(p.home).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) {
    int err = errno;
    // ENOENT is tagged kHomeMissing so callers can tell a home that does not exist from one that
    // cannot be opened.
    return Error(FileError("open", p.home, err).text(), err == ENOENT ? std::string(kHomeMissing) : std::string());
  }
  return fd;
}

// ".ssh" of the home: nullopt when missing and not to be created.
Result<std::optional<Fd>> OpenSshDir(int homefd, const PasswdEntry& a, const Paths& p, bool create) {
  // Two attempts are made: if mkdirat finds ".ssh" already made between the failed open and the
  // mkdir, the loop opens it again. Losing that race twice ends in the ENOENT error after the
  // loop.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd fd(::openat(homefd, kSshDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.ok()) {
      if (auto st = CheckOpened(fd.get(), a, p.dir, true); !st.ok()) return st.error();
      return std::optional<Fd>(std::move(fd));
    }
    int err = errno;
    if (err != ENOENT) return Refusal(homefd, kSshDir, p.dir, err);
    if (!create) return std::optional<Fd>();
    if (::mkdirat(homefd, kSshDir, 0700) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile: open what is there
      return FileError("mkdir", p.dir, errno);
    }
    // The new directory is reopened without following links and fixed up through that descriptor.
    // chmod comes after chown so the final mode is exactly 0700, whatever the umask gave at
    // mkdirat.
    Fd made(::openat(homefd, kSshDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.ok()) return Refusal(homefd, kSshDir, p.dir, errno);
    if (::fchown(made.get(), a.uid, a.gid) != 0) return FileError("chown", p.dir, errno);
    if (::fchmod(made.get(), 0700) != 0) return FileError("chmod", p.dir, errno);
    return std::optional<Fd>(std::move(made));
  }
  return FileError("open", p.dir, ENOENT);
}

// Opens the key file; ENOENT comes back as an empty Fd.
Result<Fd> OpenKeyFile(int dirfd, const PasswdEntry& a, const Paths& p, int flags, struct stat* st) {
  // O_NONBLOCK keeps a FIFO planted in its place from blocking the open.
  Fd fd(::openat(dirfd, kKeyFile, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return Fd();
    return Refusal(dirfd, kKeyFile, p.file, errno);
  }
  if (auto s = CheckOpened(fd.get(), a, p.file, false, st); !s.ok()) return s.error();
  // O_NONBLOCK is cleared once the file is known to be regular, so later reads and writes behave
  // as usual; a failed F_GETFL leaves the flags unchanged.
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

Status WriteAll(int fd, std::string_view data, const std::string& shown) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("write", shown, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Result<std::string> ReadAll(int fd, const std::string& shown) {
  std::string out;
  // Reads to the end of the file in 8 KiB blocks and retries on EINTR; there is no size limit
  // here.
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("read", shown, errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Two random draws, each padded to at least eight hex digits, make a name such as
// ".authorized_keys.0000002a0000ff01.tmp". The caller creates it with O_EXCL, so a clash is an
// error and an existing file is never reused.
std::string TempName() {
  std::random_device rd;
  return fmt::format(".{}.{:08x}{:08x}.tmp", kKeyFile, rd(), rd());
}

}  // namespace

// Reads the whole passwd file below the host root into memory and hands it to FindPasswdEntry; an
// unknown name is an error, not an empty entry.
Result<PasswdEntry> LookupAccount(const std::string& user) {
  std::ifstream in(overview::service::HostPath("/etc/passwd"), std::ios::binary);
  if (!in) return FileError("open", "/etc/passwd", errno);
  std::stringstream ss;
  ss << in.rdbuf();
  auto e = FindPasswdEntry(ss.str(), user);
  if (!e) return Error("user: unknown user " + user);
  return *e;
}

// A missing home, ".ssh" or key file each gives nullopt, while a refusal from the type, owner or
// link checks is returned as an error.
Result<std::optional<std::string>> ReadKeyFile(const PasswdEntry& a) {
  Paths p = PathsOf(a);
  auto home = OpenHome(p);
  if (!home.ok()) {
    // A home that does not exist holds no keys.
    if (home.error().is(kHomeMissing)) return std::optional<std::string>();
    return home.error();
  }
  auto dir = OpenSshDir(home->get(), a, p, false);
  if (!dir.ok()) return dir.error();
  if (!dir->has_value()) return std::optional<std::string>();
  auto fd = OpenKeyFile((*dir)->get(), a, p, O_RDONLY, nullptr);
  if (!fd.ok()) return fd.error();
  if (!fd->ok()) return std::optional<std::string>();
  auto text = ReadAll(fd->get(), p.file);
  if (!text.ok()) return text.error();
  return std::optional<std::string>(std::move(*text));
}

Status AppendKey(const PasswdEntry& a, const std::string& key) {
  std::lock_guard lk(KeyFilesMu());
  Paths p = PathsOf(a);
  auto home = OpenHome(p);
  if (!home.ok()) return home.error();
  auto dir = OpenSshDir(home->get(), a, p, true);
  if (!dir.ok()) return dir.error();
  int dirfd = (*dir)->get();

  struct stat st {};
  // With O_APPEND every write lands at the current end; st receives the file's stat for the size
  // check below.
  auto fd = OpenKeyFile(dirfd, a, p, O_RDWR | O_APPEND, &st);
  if (!fd.ok()) return fd.error();
  std::string data = key + "\n";
  if (!fd->ok()) {
    // O_EXCL makes creation fail if a file or link appeared after the open found nothing; chmod
    // after chown leaves the mode at exactly 0600.
    Fd made(::openat(dirfd, kKeyFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!made.ok()) return Refusal(dirfd, kKeyFile, p.file, errno);
    if (::fchown(made.get(), a.uid, a.gid) != 0) return FileError("chown", p.file, errno);
    if (::fchmod(made.get(), 0600) != 0) return FileError("chmod", p.file, errno);
    *fd = std::move(made);
  } else if (st.st_size > 0) {
    // A last line without its line feed would run into the new key.
    char last = '\n';
    // pread fetches the final byte without moving the offset. For a file ending in "...keyA", data
    // becomes "\nkeyB\n".
    if (::pread(fd->get(), &last, 1, st.st_size - 1) != 1) return FileError("read", p.file, errno);
    if (last != '\n') data.insert(data.begin(), '\n');
  }
  if (auto w = WriteAll(fd->get(), data, p.file); !w.ok()) return w;
  // The close result is checked because a write failure may be reported only at close.
  if (fd->Close() != 0) return FileError("close", p.file, errno);
  return Ok();
}

Status RemoveKey(const PasswdEntry& a, const std::string& key) {
  std::lock_guard lk(KeyFilesMu());
  Paths p = PathsOf(a);
  auto home = OpenHome(p);
  // A missing home or ".ssh" is reported as the key file being absent, so every missing level
  // gives the same ENOENT message.
  if (!home.ok()) return home.error().is(kHomeMissing) ? FileError("open", p.file, ENOENT) : home.error();
  auto dir = OpenSshDir(home->get(), a, p, false);
  if (!dir.ok()) return dir.error();
  if (!dir->has_value()) return FileError("open", p.file, ENOENT);
  int dirfd = (*dir)->get();

  struct stat st {};
  auto fd = OpenKeyFile(dirfd, a, p, O_RDONLY, &st);
  if (!fd.ok()) return fd.error();
  if (!fd->ok()) return FileError("open", p.file, ENOENT);
  auto text = ReadAll(fd->get(), p.file);
  if (!text.ok()) return text.error();
  fd->Close();

  std::string kept;
  auto lines = Lines(*text);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the end of the last line
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length limit is checked after the carriage return is stripped; any over-long line fails
    // the whole removal before anything is written.
    if (line.size() > kMaxKeyLine) return Error(fmt::format("read {}: line too long", p.file));
    // Only the compared value is trimmed. Kept lines are written back with their own blanks and
    // exactly one line feed each.
    if (Trim(line) == key) continue;
    kept += line;
    kept += '\n';
  }

  const std::string tmp = TempName();
  // The temporary file is created in the same ".ssh" directory so that renameat replaces the key
  // file within one file system.
  Fd out(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!out.ok()) return FileError("create", p.dir + "/" + tmp, errno);
  // Every failure after this point unlinks the temporary file, leaving the old key file as it was.
  auto fail = [&](Error e) -> Status {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return e;
  };
  if (auto w = WriteAll(out.get(), kept, p.file); !w.ok()) return fail(w.error());
  // The new file takes the old file's owner and all of its permission bits (07777 includes the
  // special bits), so the rename changes only the content.
  if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) return fail(FileError("chown", p.file, errno));
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(FileError("chmod", p.file, errno));
  // The data is synced before the rename so the name never points at an incomplete file after a
  // crash. The directory sync after the rename makes the rename itself durable; its result is
  // ignored.
  if (::fsync(out.get()) != 0) return fail(FileError("sync", p.file, errno));
  if (out.Close() != 0) return fail(FileError("close", p.file, errno));
  if (::renameat(dirfd, tmp.c_str(), dirfd, kKeyFile) != 0) return fail(FileError("rename", p.file, errno));
  ::fsync(dirfd);
  return Ok();
}

}  // namespace kvz::account::service
