#include "core/viper.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "global/log.h"
#include "utils/atomic_file.h"
#include "utils/file_operations.h"
#include "utils/duration.h"
#include "utils/record/yaml.h"
#include "utils/struct_to_map.h"

namespace kvz::core {

namespace {

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  return buf;
}

// Lexical clean of an absolute path: no ".", "..", or doubled "/".
std::string CleanAbs(const std::string& p) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string Absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return CleanAbs(p);
  std::string cwd = CurrentDir();
  if (cwd.empty()) return p;
  return CleanAbs(cwd + "/" + p);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE;

bool IsSymlink(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

ViperFile::ViperFile(std::string path) : path_(std::move(path)), abs_path_(Absolute(path_)) {
  settings_ = YAML::Node(YAML::NodeType::Map);
}

ViperFile::~ViperFile() { StopWatching(); }

Result<YAML::Node> ViperFile::ReadFile() const {
  auto read = utils::ReadWholeFile(abs_path_, path_);
  if (!read.ok()) return read.error();
  const std::string& text = *read;
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Error(std::string("While parsing config: ") + e.what());
  }
  if (!doc.IsDefined() || doc.IsNull()) return YAML::Node(YAML::NodeType::Map);
  if (!doc.IsMap()) return Error("While parsing config: the document is not a map of sections");
  return doc;
}

Status ViperFile::ReadInConfig() {
  auto doc = ReadFile();
  if (!doc) return doc.error();
  SetSettings(std::move(doc.value()));
  return {};
}

// yaml-cpp keeps every node of a document in one pool shared by all nodes
// that were ever assigned into it: assigning a node (or a document) merges
// the pools for good, so a handle that is edited by assignment grows by a
// whole document with each write and each reload, and every merge copies
// the grown pool. The settings are therefore always replaced with reset()
// (which takes the other node's pool instead of merging) and built from
// clones (fresh pools holding only the live nodes).

void ViperFile::SetSettings(YAML::Node doc) {
  std::lock_guard<std::mutex> g(mu_);
  settings_.reset(doc);
}

YAML::Node ViperFile::Settings() const {
  std::lock_guard<std::mutex> g(mu_);
  return YAML::Clone(settings_);
}

YAML::Node ViperFile::WithSections(const utils::FieldMap& sections) const {
  // Rebuilt rather than edited: each key keeps its place, and any other
  // spelling of it (System:, SYSTEM:) goes, since keys match ignoring case.
  YAML::Node next(YAML::NodeType::Map);
  std::vector<bool> placed(sections.size(), false);
  auto find = [&](const std::string& k) -> size_t {
    for (size_t i = 0; i < sections.size(); ++i)
      if (EqualFold(k, sections[i].first)) return i;
    return sections.size();
  };
  if (settings_.IsMap()) {
    for (const auto& kv : settings_) {
      size_t i = kv.first.IsScalar() ? find(kv.first.Scalar()) : sections.size();
      if (i == sections.size()) {
        next[YAML::Clone(kv.first)] = YAML::Clone(kv.second);
      } else if (!placed[i]) {
        next[sections[i].first] = YAML::Clone(sections[i].second);
        placed[i] = true;
      }
    }
  }
  for (size_t i = 0; i < sections.size(); ++i)
    if (!placed[i]) next[sections[i].first] = YAML::Clone(sections[i].second);
  return next;
}

void ViperFile::Set(const std::string& key, const YAML::Node& value) {
  std::lock_guard<std::mutex> g(mu_);
  YAML::Node next = WithSections({{key, value}});
  settings_.reset(next);
}

Status ViperFile::WriteConfig() {
  std::string text = record::EmitYaml(Settings());
  return utils::WriteFileAtomic(abs_path_, text, 0600);
}

Status ViperFile::WriteRecord(const config::Server& record) {
  // All sections in one pass, then the file; the settings become what the
  // file now holds only once it is written.
  std::lock_guard<std::mutex> g(mu_);
  YAML::Node next = WithSections(utils::StructToMap(record));
  std::string text = record::EmitYaml(next);
  if (Status st = utils::WriteFileAtomic(abs_path_, text, 0600); !st.ok()) return st;
  settings_.reset(next);
  return {};
}

Status ViperFile::Watch(std::function<void()> on_change) {
  if (watching_.load()) return Error("the configuration file is watched already");
  on_change_ = std::move(on_change);
  inotify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_fd_ < 0) return Error("watch " + path_ + ": " + utils::ErrnoText(errno));
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    int err = errno;
    ::close(inotify_fd_);
    inotify_fd_ = -1;
    return Error("watch " + path_ + ": " + utils::ErrnoText(err));
  }
  // Armed before returning, so that no change after Watch is missed.
  link_wd_ = ::inotify_add_watch(inotify_fd_, utils::DirName(abs_path_).c_str(), kWatchMask);
  if (link_wd_ < 0) {
    int err = errno;
    ::close(inotify_fd_);
    ::close(stop_fd_);
    inotify_fd_ = stop_fd_ = -1;
    return Error("watch " + path_ + ": " + utils::ErrnoText(err));
  }
  // A symbolic link is followed to its target, whose directory is watched
  // too: the write-back replaces the target, not the link.
  real_ = utils::ResolveSymlinks(abs_path_);
  real_wd_ = -1;
  if (real_ != abs_path_) real_wd_ = ::inotify_add_watch(inotify_fd_, utils::DirName(real_).c_str(), kWatchMask);

  // The watcher takes no signal: they belong to the main task and the
  // listener.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  watching_.store(true);
  thread_ = std::thread([this] { Loop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return {};
}

void ViperFile::StopWatching() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t n = ::write(stop_fd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  watching_.store(false);
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  inotify_fd_ = stop_fd_ = -1;
}

void ViperFile::Loop() {
  const std::string link_base = utils::BaseName(abs_path_);
  auto arm_target = [&] {
    if (real_wd_ >= 0 && real_wd_ != link_wd_) ::inotify_rm_watch(inotify_fd_, real_wd_);
    real_wd_ = -1;
    if (real_ != abs_path_) real_wd_ = ::inotify_add_watch(inotify_fd_, utils::DirName(real_).c_str(), kWatchMask);
  };
  int& link_wd = link_wd_;
  int& real_wd = real_wd_;
  std::string& real = real_;

  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    struct pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;

    bool changed = false, removed = false;
    for (;;) {
      ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        p += sizeof(struct inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) { changed = true; continue; }
        std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view();
        bool is_link_name = ev->wd == link_wd && name == link_base;
        bool is_target_name = ev->wd == real_wd && real != abs_path_ && name == utils::BaseName(real);
        if (is_link_name) {
          if (ev->mask & IN_DELETE) removed = true;
          if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) changed = true;
          // A new regular file reports its close; a new link has none.
          if ((ev->mask & IN_CREATE) && IsSymlink(abs_path_)) changed = true;
        }
        if (is_target_name && (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) changed = true;
        if (ev->wd == link_wd) {
          // A link further up the chain may have been switched to another file.
          std::string now = utils::ResolveSymlinks(abs_path_);
          if (now != real && Exists(now)) {
            real = now;
            arm_target();
            changed = true;
          }
        }
      }
    }
    if (removed && !Exists(abs_path_)) break;  // the file is gone: no more reloads
    if (changed || removed) {
      if (on_change_) on_change_();
    }
  }
  watching_.store(false);
}

Status DecodeConfig(const YAML::Node& settings, config::Server& out) {
  return record::FromYaml(settings, out);
}

void OnConfigChange(ViperFile& vp) {
  std::printf("config file changed: %s\n", vp.Path().c_str());
  std::fflush(stdout);

  auto lock = global::LockConfigWriter();
  auto doc = vp.ReadFile();
  if (!doc) {
    global::KVZ_LOG().Error("read config file: " + doc.error().text() + "; the last good settings stay in force");
    return;
  }
  // Start from the current record: keys the file does not hold keep their
  // values (autocode.root among them).
  auto next = std::make_shared<config::Server>(*global::KVZ_CONFIG());
  if (Status st = DecodeConfig(*doc, *next); !st) {
    std::printf("%s\n", st.error().text().c_str());
    std::fflush(stdout);
    global::KVZ_LOG().Error("config file not reloaded, the last good settings stay in force",
                            {global::Err(st.error())});
    return;
  }
  for (const std::string* text : {&next->JWT.ExpiresTime, &next->JWT.BufferTime}) {
    auto d = utils::ParseDuration(*text);
    if (!d) {
      global::KVZ_LOG().Error("config file not reloaded, the last good settings stay in force",
                              {global::Err(d.error())});
      return;
    }
  }
  vp.SetSettings(*doc);
  global::PublishConfig(std::move(next));
}

std::string ParentOfCurrentDir() {
  std::string cwd = CurrentDir();
  if (cwd.empty()) return {};
  return CleanAbs(cwd + "/..");
}

std::shared_ptr<ViperFile> Viper(const std::string& path) {
  std::printf("您正在使用func Viper()传递的值,config的路径为%s\n", path.c_str());
  std::fflush(stdout);
  auto vp = std::make_shared<ViperFile>(path);
  // A write-back killed midway may have left a copy of the file (secrets
  // and all) under a temporary name.
  utils::RemoveStaleTemporaries(vp->AbsolutePath());
  if (Status st = vp->ReadInConfig(); !st) {
    std::fprintf(stderr, "Fatal error config file: %s \n", st.error().text().c_str());
    std::fflush(stderr);
    std::exit(2);
  }
  {
    auto lock = global::LockConfigWriter();
    auto next = std::make_shared<config::Server>(*global::KVZ_CONFIG());
    if (Status st = DecodeConfig(vp->Settings(), *next); !st) {
      std::printf("%s\n", st.error().text().c_str());
      std::fflush(stdout);
    }
    // Computed before the workspace is entered, from the start directory;
    // set only here, never by a reload.
    next->AutoCode.Root = ParentOfCurrentDir();
    global::PublishConfig(std::move(next));
  }
  if (Status st = vp->Watch([p = vp.get()] { OnConfigChange(*p); }); !st) {
    std::printf("%s\n", st.error().text().c_str());
    std::fflush(stdout);
  }
  return vp;
}

}  // namespace kvz::core
