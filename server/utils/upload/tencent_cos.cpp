// Tencent COS: requests signed with the q-sign-algorithm=sha1 scheme.
#include <fmt/format.h>

#include "config/config.h"
#include "global/config.h"
#include "utils/upload/cloud_http.h"
#include "utils/upload/internal.h"
#include "utils/upload/upload.h"

namespace kvz::upload {

namespace {

// A client built for a single operation: the bucket host and the key pair used to sign.
struct CosClient {
  std::string host;  // <bucket>.cos.<region>.myqcloud.com
  std::string secret_id;
  std::string secret_key;

  // Signs only the host header with no URL parameters. The key time runs from a minute ago to an
  // hour ahead, the signing key is the hex HMAC of that time under the secret key, and the
  // signature is the hex HMAC of the string to sign under that key.
  Result<cloud::Response> Send(cloud::Request req, const std::string& object) const {
    std::string path = "/" + cloud::UriEncode(object, true);
    // The URL carries the encoded path, but the signature below uses the raw "/" + object.
    req.url = "https://" + host + path;
    int64_t now = detail::NowUnix();
    std::string key_time = fmt::format("{};{}", now - 60, now + 3600);
    std::string method = req.method;
    for (char& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The signed path is the decoded one.
    std::string http_string = fmt::format("{}\n{}\n\nhost={}\n", method, "/" + object, cloud::UriEncode(host, false));
    std::string to_sign = fmt::format("sha1\n{}\n{}\n", key_time, cloud::Hex(cloud::Sha1(http_string)));
    std::string sign_key = cloud::Hex(cloud::HmacSha1(secret_key, key_time));
    std::string sig = cloud::Hex(cloud::HmacSha1(sign_key, to_sign));
    req.headers.emplace_back("Host", host);
    req.headers.emplace_back(
        "Authorization",
        fmt::format("q-sign-algorithm=sha1&q-ak={}&q-sign-time={}&q-key-time={}&q-header-list=host&q-url-param-list=&q-signature={}",
                    secret_id, key_time, key_time, sig));
    auto r = cloud::Perform(req);
    if (!r.ok()) return r.error();
    // Any 2xx status counts as success; anything else becomes an error carrying the status and the
    // reply.
    if (r->status < 200 || r->status > 299) return cloud::StatusError(*r);
    return r;
  }
};

Result<CosClient> NewClient() {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->TencentCOS;
  CosClient cl;
  cl.host = c.Bucket + ".cos." + c.Region + ".myqcloud.com";
  for (char ch : cl.host)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-'))
      return Error("parse \"https://" + cl.host + "\": invalid bucket address");
  cl.secret_id = c.SecretID;
  cl.secret_key = c.SecretKey;
  return cl;
}

}  // namespace

Result<Stored> TencentCOS::UploadFile(const FileHeader& file) const {
  auto cl = NewClient();
  if (!cl.ok()) return cl.error();
  auto in = file.Open();
  if (!in.ok()) return detail::LogAndFail("function file.Open() failed", in.error());
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->TencentCOS;
  std::string key = fmt::format("{}{}", detail::NowUnix(), file.Filename);
  // With an empty prefix the object starts with "/", so the request path begins with "//".
  std::string object = c.PathPrefix + "/" + key;
  cloud::Request put;
  put.method = "PUT";
  // Borrows the opened stream, which `in` keeps alive until Send returns.
  put.stream = in->get();
  put.body_size = file.Size;
  auto r = cl->Send(std::move(put), object);
  if (!r.ok()) return r.error();
  // The returned key leaves out the prefix, and DeleteFile adds it again from the configuration.
  return Stored{c.BaseURL + "/" + c.PathPrefix + "/" + key, key};
}

Status TencentCOS::DeleteFile(const std::string& key) const {
  auto cl = NewClient();
  if (!cl.ok()) return cl.error();
  auto cfg = global::KVZ_CONFIG();
  cloud::Request del;
  del.method = "DELETE";
  auto r = cl->Send(std::move(del), cfg->TencentCOS.PathPrefix + "/" + key);
  if (!r.ok()) return detail::LogAndFail("function bucketManager.Delete() failed", r.error());
  return Ok();
}

}  // namespace kvz::upload
