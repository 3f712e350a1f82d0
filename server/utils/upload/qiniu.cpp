// Qiniu: form uploads with an upload token, deletes with a QBox token.
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "global/config.h"
#include "utils/upload/cloud_http.h"
#include "utils/upload/internal.h"
#include "utils/upload/upload.h"

namespace kvz::upload {

namespace {

// The storage settings qiniuConfig builds: the region's upload and
// management hosts, HTTPS, and the CDN upload domains.
struct QiniuConfig {
  std::string zone;  // "z0", "z1", "z2", "na0", "as0"; empty: ask the store
  bool use_https = false;
  bool use_cdn_domains = false;
};

// Only these exact Zone texts map to a code. Any other text, including a different case or a
// trailing blank, leaves zone empty, so the hosts ask the store for the bucket's region.
QiniuConfig qiniuConfig(const config::Qiniu& c) {
  QiniuConfig q;
  q.use_https = c.UseHTTPS;
  q.use_cdn_domains = c.UseCdnDomains;
  if (c.Zone == "ZoneHuadong") q.zone = "z0";
  else if (c.Zone == "ZoneHuabei") q.zone = "z1";
  else if (c.Zone == "ZoneHuanan") q.zone = "z2";
  else if (c.Zone == "ZoneBeimei") q.zone = "na0";
  else if (c.Zone == "ZoneXinjiapo") q.zone = "as0";
  return q;
}

std::string Scheme(const QiniuConfig& q) { return q.use_https ? "https" : "http"; }

// The region of a bucket, when the settings name none.
Result<std::string> QueryZone(const config::Qiniu& c) {
  // Always uses HTTPS, whatever use_https says, and takes the region of the first host in the
  // reply.
  cloud::Request r;
  r.url = "https://uc.qiniuapi.com/v4/query?ak=" + cloud::UriEncode(c.AccessKey, false) +
          "&bucket=" + cloud::UriEncode(c.Bucket, false);
  auto resp = cloud::Perform(r);
  if (!resp.ok()) return resp.error();
  if (resp->status != 200) return cloud::StatusError(*resp);
  // Parses without throwing; invalid JSON comes back as discarded.
  auto j = nlohmann::json::parse(resp->body, nullptr, false);
  if (j.is_discarded() || !j.contains("hosts") || !j["hosts"].is_array() || j["hosts"].empty())
    return Error("query region: unexpected reply");
  const auto& h = j["hosts"][0];
  if (h.contains("region") && h["region"].is_string()) return h["region"].get<std::string>();
  return Error("query region: unexpected reply");
}

// Each call with no zone queries the store again, so an upload and a delete each cost one extra
// request.
Result<std::string> UpHost(const config::Qiniu& c, const QiniuConfig& q) {
  std::string zone = q.zone;
  if (zone.empty()) {
    auto z = QueryZone(c);
    if (!z.ok()) return z.error();
    zone = *z;
  }
  std::string sub = zone == "z0" ? "" : "-" + zone;
  return fmt::format("{}://{}{}.qiniup.com", Scheme(q), q.use_cdn_domains ? "upload" : "up", sub);
}

Result<std::string> RsHost(const config::Qiniu& c, const QiniuConfig& q) {
  std::string zone = q.zone;
  if (zone.empty()) {
    auto z = QueryZone(c);
    if (!z.ok()) return z.error();
    zone = *z;
  }
  // Unlike the upload host, the zone always appears here: z0 gives rs-z0.qiniuapi.com.
  return fmt::format("{}://rs-{}.qiniuapi.com", Scheme(q), zone);
}

// The token is "AccessKey:sign:policy". The policy names the bucket and a deadline one hour from
// now, and sign is the HMAC-SHA1 of the encoded policy under the secret key; both parts are
// URL-safe Base64.
std::string UploadToken(const config::Qiniu& c) {
  nlohmann::json policy = {{"scope", c.Bucket}, {"deadline", detail::NowUnix() + 3600}};
  std::string encoded = cloud::Base64UrlSafe(policy.dump());
  return c.AccessKey + ":" + cloud::Base64UrlSafe(cloud::HmacSha1(c.SecretKey, encoded)) + ":" + encoded;
}

// A multipart body whose file part streams from the part's content: the
// fields and the closing delimiter are small texts around it.
class FormBody : public std::streambuf {
 public:
  FormBody(std::string head, std::istream& file, std::string tail)
      : head_(std::move(head)), file_(file), tail_(std::move(tail)) {}

 protected:
  // Stages run in order: 0 is the head text, 1 the file, 2 the tail text and 3 the end. used_
  // hands each text out once, and an empty text is skipped. The file is refilled in reads of up to
  // buf_'s size until one returns nothing.
  int_type underflow() override {
    while (stage_ < 3) {
      if (stage_ == 0 || stage_ == 2) {
        const std::string& s = stage_ == 0 ? head_ : tail_;
        if (!s.empty() && !used_) {
          used_ = true;
          // setg needs char*, and head_ and tail_ are owned members, so the pointer stays valid as
          // long as the FormBody does.
          char* p = const_cast<char*>(s.data());
          setg(p, p, p + s.size());
          return traits_type::to_int_type(*p);
        }
      } else {
        file_.read(buf_, sizeof buf_);
        if (file_.gcount() > 0) {
          setg(buf_, buf_, buf_ + file_.gcount());
          return traits_type::to_int_type(buf_[0]);
        }
      }
      ++stage_;
      used_ = false;
    }
    return traits_type::eof();
  }

 private:
  std::string head_;
  std::istream& file_;
  std::string tail_;
  int stage_ = 0;
  bool used_ = false;
  // 64 KiB held inside the object, so a FormBody on the stack takes that much stack.
  char buf_[64 * 1024];
};

// Escapes quotes and backslashes and drops CR and LF, so the value cannot close its quoted string
// or end the header line.
std::string Quote(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\r' || ch == '\n') continue;
    out += ch;
  }
  return out;
}

}  // namespace

Result<Stored> Qiniu::UploadFile(const FileHeader& file) const {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->Qiniu;
  QiniuConfig q = qiniuConfig(c);
  std::string token = UploadToken(c);
  auto in = file.Open();
  if (!in.ok()) return detail::LogAndFail("function file.Open() failed", in.error());
  // The key is the Unix seconds followed by the file name: 1700000000 and "a b.txt" give
  // "1700000000a b.txt".
  std::string key = fmt::format("{}{}", detail::NowUnix(), file.Filename);
  auto host = UpHost(c, q);
  // A failure to find the host is reported under the same message as a failed upload.
  if (!host.ok()) return detail::LogAndFail("function formUploader.Put() failed", host.error());

  // A random 32-bit value times a fixed multiplier, printed as 16 hex digits after "kvz", gives a
  // new boundary for each upload.
  std::string boundary = fmt::format("kvz{:016x}", std::random_device{}() * 0x9e3779b97f4a7c15ull);
  auto field = [&](const std::string& name, const std::string& value) {
    return fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value);
  };
  // Three text fields come first, then the file part's header; the file part's filename is the
  // quoted key, not the client's name.
  std::string head = field("token", token) + field("key", key) + field("x:name", "github logo") +
                     fmt::format("--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n",
                                 boundary, Quote(key));
  std::string tail = fmt::format("\r\n--{}--\r\n", boundary);
  // buf borrows the opened stream, which *in keeps alive until this function returns.
  FormBody buf(head, **in, tail);
  std::istream body(&buf);
  cloud::Request post;
  post.method = "POST";
  post.url = *host + "/";
  post.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  post.stream = &body;
  // This has to equal the bytes FormBody yields: head, file.Size bytes of file, and tail.
  post.body_size = static_cast<int64_t>(head.size() + tail.size()) + file.Size;
  auto r = cloud::Perform(post);
  // A reply other than 200 becomes an error carrying its status.
  if (r.ok() && r->status != 200) r = cloud::StatusError(*r);
  if (!r.ok()) return detail::LogAndFail("function formUploader.Put() failed", r.error());
  auto j = nlohmann::json::parse(r->body, nullptr, false);
  std::string got = key;
  // The key named in the store's reply wins; if there is no string key, the key that was sent is
  // used, and the URL is built from whichever key results.
  if (!j.is_discarded() && j.contains("key") && j["key"].is_string()) got = j["key"].get<std::string>();
  return Stored{c.ImgPath + "/" + got, got};
}

Status Qiniu::DeleteFile(const std::string& key) const {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->Qiniu;
  QiniuConfig q = qiniuConfig(c);
  auto host = RsHost(c, q);
  if (!host.ok()) return detail::LogAndFail("function bucketManager.Delete() failed", host.error());
  // The path is "/delete/" plus the URL-safe Base64 of "bucket:key", and the QBox signature covers
  // that path and a newline.
  std::string path = "/delete/" + cloud::Base64UrlSafe(c.Bucket + ":" + key);
  cloud::Request post;
  post.method = "POST";
  post.url = *host + path;
  post.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  post.headers.emplace_back("Authorization",
                            "QBox " + c.AccessKey + ":" + cloud::Base64UrlSafe(cloud::HmacSha1(c.SecretKey, path + "\n")));
  auto r = cloud::Perform(post);
  if (r.ok() && r->status != 200) r = cloud::StatusError(*r);
  if (!r.ok()) return detail::LogAndFail("function bucketManager.Delete() failed", r.error());
  return Ok();
}

}  // namespace kvz::upload
