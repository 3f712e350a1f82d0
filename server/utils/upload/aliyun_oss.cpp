// Aliyun OSS and Huawei OBS: both sign "VERB\nMD5\nType\nDate\n<headers>
// <resource>" with HMAC-SHA1 of the secret, under their own scheme name.
#include <ctime>

#include <fmt/format.h>

#include "config/config.h"
#include "global/config.h"
#include "utils/upload/cloud_http.h"
#include "utils/upload/internal.h"
#include "utils/upload/upload.h"

namespace kvz::upload {

namespace {

// Connection details for one bucket, used by both the OSS and the OBS provider. A new one is built
// from configuration on every upload or delete.
struct Bucket {
  // Prefix of the Authorization header, as in "OSS <access_key>:<signature>".
  std::string scheme_name;  // "OSS" or "OBS"
  std::string scheme;
  std::string host;
  // True when the host is an IP address or localhost. The bucket then goes into the path instead
  // of a sub-domain.
  bool path_style = false;
  std::string name;
  std::string access_key;
  std::string secret;

  std::string Url(const std::string& key) const {
    std::string path = "/" + cloud::UriEncode(key, true);
    return path_style ? fmt::format("{}://{}/{}{}", scheme, host, name, path)
                      : fmt::format("{}://{}.{}{}", scheme, name, host, path);
  }

  // Signs, sends and checks one request. The same content_type string is both signed and sent as
  // the header, because any difference between them makes the store reject the signature.
  Result<cloud::Response> Send(cloud::Request req, const std::string& key, const std::string& content_type) const {
    std::string date = cloud::HttpDate(detail::NowUnix());
    std::string resource = "/" + name + "/" + key;
    // The empty second line is the Content-MD5 slot. The resource uses the key as given, not the
    // encoded form used in the URL.
    std::string to_sign = fmt::format("{}\n\n{}\n{}\n{}", req.method, content_type, date, resource);
    std::string sig = cloud::Base64(cloud::HmacSha1(secret, to_sign));
    req.headers.emplace_back("Date", date);
    req.headers.emplace_back("Content-Type", content_type);
    req.headers.emplace_back("Authorization", scheme_name + " " + access_key + ":" + sig);
    auto r = cloud::Perform(req);
    if (!r.ok()) return r.error();
    // Any status outside 200–299, such as 403 or 404, becomes an error carrying the store's error
    // code.
    if (r->status < 200 || r->status > 299) return cloud::StatusError(*r);
    return r;
  }
};

// OSS bucket names: 3 to 63 lower-case letters, digits and hyphens,
// beginning and ending with a letter or digit.
bool ValidOssBucket(const std::string& b) {
  // The length test runs first, so front() and back() are never called on an empty name. For
  // example, "my-bucket" passes, while "ab", "-abc" and "abc-" fail.
  if (b.size() < 3 || b.size() > 63 || b.front() == '-' || b.back() == '-') return false;
  for (char ch : b)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

// Reads the AliyunOSS settings and rejects an empty endpoint or an invalid bucket name before
// anything is sent. An endpoint without a scheme defaults to http.
Result<Bucket> NewBucket() {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->AliyunOSS;
  if (c.Endpoint.empty()) return Error("endpoint is empty");
  if (!ValidOssBucket(c.BucketName)) return Error("bucket name " + c.BucketName + " is invalid");
  Bucket b;
  b.scheme_name = "OSS";
  auto e = cloud::ParseEndpoint(c.Endpoint, "http");
  b.scheme = e.scheme;
  b.host = e.host;
  b.path_style = cloud::HostIsAddress(e.host);
  b.name = c.BucketName;
  b.access_key = c.AccessKeyId;
  b.secret = c.AccessKeySecret;
  return b;
}

// The OBS variant defaults to https and does no bucket-name check.
Result<Bucket> NewHuaWeiObsClient() {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->HuaWeiObs;
  if (c.Endpoint.empty()) return Error("endpoint is not set");
  Bucket b;
  b.scheme_name = "OBS";
  auto e = cloud::ParseEndpoint(c.Endpoint, "https");
  b.scheme = e.scheme;
  b.host = e.host;
  b.path_style = cloud::HostIsAddress(e.host);
  b.name = c.Bucket;
  b.access_key = c.AccessKey;
  b.secret = c.SecretKey;
  return b;
}

// Today's date in local time as "YYYY-MM-DD", used as a folder in upload keys. localtime_r fills a
// caller-owned struct, so concurrent calls do not share state.
std::string LocalDate() {
  std::time_t t = static_cast<std::time_t>(detail::NowUnix());
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

// Builds the object key as BasePath + "/uploads/" + local date + "/" + filename, for example
// "img/uploads/YYYY-MM-DD/a.png". The Stored result pairs BucketUrl + "/" + key with the bare key,
// and that key is what DeleteFile later receives.
Result<Stored> AliyunOSS::UploadFile(const FileHeader& file) const {
  auto b = NewBucket();
  if (!b.ok()) return detail::LogAndFail("function AliyunOSS.NewBucket() Failed", b.error());
  auto in = file.Open();
  if (!in.ok()) return detail::LogAndFail("function file.Open() Failed", in.error());
  auto cfg = global::KVZ_CONFIG();
  std::string key = cfg->AliyunOSS.BasePath + "/uploads/" + LocalDate() + "/" + file.Filename;
  cloud::Request put;
  put.method = "PUT";
  put.url = b->Url(key);
  // The request only borrows the stream. `in` owns it and stays alive until Send returns.
  put.stream = in->get();
  put.body_size = file.Size;
  auto r = b->Send(std::move(put), key, "application/octet-stream");
  if (!r.ok()) return detail::LogAndFail("function formUploader.Put() Failed", r.error());
  return Stored{cfg->AliyunOSS.BucketUrl + "/" + key, key};
}

// The key is used as given. An empty content type is both signed and sent.
Status AliyunOSS::DeleteFile(const std::string& key) const {
  auto b = NewBucket();
  if (!b.ok()) return detail::LogAndFail("function AliyunOSS.NewBucket() Failed", b.error());
  cloud::Request del;
  del.method = "DELETE";
  del.url = b->Url(key);
  auto r = b->Send(std::move(del), key, "");
  if (!r.ok()) return detail::LogAndFail("function bucketManager.Delete() failed", r.error());
  return Ok();
}

// The file is opened before the client is built. The content type comes from the file's own header
// and is signed as given. The object key is the bare filename, with no prefix or date.
Result<Stored> Obs::UploadFile(const FileHeader& file) const {
  auto in = file.Open();
  if (!in.ok()) return in.error();
  std::string content_type = file.HeaderValue("content-type");
  auto b = NewHuaWeiObsClient();
  if (!b.ok()) return detail::Wrap("获取华为对象存储对象失败!", b.error());
  cloud::Request put;
  put.method = "PUT";
  put.url = b->Url(file.Filename);
  put.stream = in->get();
  put.body_size = file.Size;
  auto r = b->Send(std::move(put), file.Filename, content_type);
  if (!r.ok()) return detail::Wrap("文件上传失败!", r.error());
  auto cfg = global::KVZ_CONFIG();
  // The public URL is the configured Path + "/" + filename, and the stored key is the filename
  // alone.
  return Stored{cfg->HuaWeiObs.Path + "/" + file.Filename, file.Filename};
}

Status Obs::DeleteFile(const std::string& key) const {
  auto b = NewHuaWeiObsClient();
  if (!b.ok()) return detail::Wrap("获取华为对象存储对象失败!", b.error());
  cloud::Request del;
  del.method = "DELETE";
  del.url = b->Url(key);
  auto r = b->Send(std::move(del), key, "");
  // The reply record printed in its default form; none on a failure.
  if (!r.ok()) return detail::Wrap(fmt::format("删除对象({})失败!, output: {}", key, "<nil>"), r.error());
  return Ok();
}

}  // namespace kvz::upload
