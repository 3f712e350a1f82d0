#include "utils/upload/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "config/config.h"
#include "global/config.h"
#include "global/log.h"
#include "utils/md5.h"
#include "utils/staged_file.h"
#include "utils/upload/internal.h"

namespace kvz::upload {

namespace detail {

void LogErr(std::string_view msg, const Error& cause) {
  global::KVZ_LOG().Error(msg, {global::String("err", cause.text())});
}
Error Fail(std::string_view msg, const Error& cause) { return Error(fmt::format("{}, err:{}", msg, cause.text()), cause); }
Error LogAndFail(std::string_view msg, const Error& cause) {
  LogErr(msg, cause);
  return Fail(msg, cause);
}
Error Wrap(std::string_view msg, const Error& cause) { return Error(fmt::format("{}: {}", msg, cause.text()), cause); }
int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace detail

const Obs HuaWeiObs;

namespace {

const Local kLocal;
const Qiniu kQiniu;
const AliyunOSS kAliyun;
const TencentCOS kTencent;
const AwsS3 kAws;

Error Errno(const std::string& op, const std::string& path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// mkdir -p with mode 0777 before the umask.
Status MkdirAll(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(fmt::format("mkdir {}: {}", dir, ec.message()));
  return Ok();
}

}  // namespace

const OSS& OssFor(const std::string& t) {
  if (t == "local") return kLocal;
  if (t == "qiniu") return kQiniu;
  if (t == "tencent-cos") return kTencent;
  if (t == "aliyun-oss") return kAliyun;
  if (t == "huawei-obs") return HuaWeiObs;
  if (t == "aws-s3") return kAws;
  return kLocal;
}

const OSS& NewOss() { return OssFor(global::KVZ_CONFIG()->System.OssType); }

std::string LocalStoredName(const std::string& file_name, int64_t unix_seconds) {
  size_t slash = file_name.rfind('/');
  size_t dot = file_name.rfind('.');
  std::string ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = file_name.substr(dot);
  std::string stem = file_name.substr(0, file_name.size() - ext.size());
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{}_{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}{}", utils::MD5V(stem), tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ext);
}

bool SafeStoreKey(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
         key.find('\\') == std::string::npos && key.find('\0') == std::string::npos;
}

Result<Stored> Local::UploadFile(const FileHeader& file) const {
  auto cfg = global::KVZ_CONFIG();
  const auto& local = cfg->Local;
  // The part's name is already its last path element; the extension is the
  // only client text that reaches the stored name, and it cannot hold a
  // separator.
  std::string name = LocalStoredName(file.Filename, detail::NowUnix());
  if (!SafeStoreKey(name)) return detail::LogAndFail("function os.Create() failed", Error("invalid file name"));
  if (auto st = MkdirAll(local.StorePath); !st.ok()) return detail::LogAndFail("function os.MkdirAll() failed", st.error());
  auto in = file.Open();
  if (!in.ok()) return detail::LogAndFail("function file.Open() failed", in.error());
  std::string path = (std::filesystem::path(local.StorePath) / name).string();
  // Staged beside the target and renamed into place once whole: an upload
  // that fails midway (a full disk, a read-only store) leaves no fragment
  // in the store, and one that replaces a file of the same name and second
  // replaces it only when complete.
  utils::StagedFile out;
  if (auto st = out.Open(path, 0666); !st.ok()) return detail::LogAndFail("function os.Create() failed", st.error());
  char buf[64 * 1024];
  std::istream& is = **in;
  while (is) {
    is.read(buf, sizeof buf);
    std::streamsize n = is.gcount();
    if (n <= 0) continue;
    if (auto st = out.Write(std::string_view(buf, static_cast<size_t>(n))); !st.ok())
      return detail::LogAndFail("function io.Copy() failed", st.error());
  }
  if (is.bad()) return detail::LogAndFail("function io.Copy() failed", Error("read error"));
  if (auto st = out.Commit(); !st.ok()) return detail::LogAndFail("function io.Copy() failed", st.error());
  return Stored{local.Path + "/" + name, name};
}

Status Local::DeleteFile(const std::string& key) const {
  auto cfg = global::KVZ_CONFIG();
  // A key always names one file of the store directory; anything that
  // could reach outside it is refused like a missing file.
  if (!SafeStoreKey(key)) return Error("本地文件删除失败, err:remove " + key + ": invalid key");
  std::string path = (std::filesystem::path(cfg->Local.StorePath) / key).string();
  if (::unlink(path.c_str()) != 0) return Error("本地文件删除失败, err:" + Errno("remove", path, errno).text());
  return Ok();
}

}  // namespace kvz::upload
