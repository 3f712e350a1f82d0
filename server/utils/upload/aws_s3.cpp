/*
 * Uploads and deletes objects in an S3-compatible store by signing plain HTTP requests with
 * signature version 4. NewSession turns configuration into a Session, ObjectUrl builds object
 * addresses, and Sign adds the host, date, payload-hash and Authorization headers. The local Send
 * signs with the current time, performs the request and turns any non-2xx status into an error.
 * Upload uses one streamed PUT for small bodies and a create/parts/complete sequence otherwise,
 * aborting the multipart upload on any failure. UploadFile and DeleteFile read the configuration
 * afresh on each call.
 */
#include "utils/upload/aws_s3.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "config/config.h"
#include "global/config.h"
#include "utils/upload/internal.h"
#include "utils/upload/upload.h"

namespace kvz::upload {

namespace s3 {

// The region defaults to "us-east-1" and the endpoint to "s3.<region>.amazonaws.com". DisableSSL
// forces http even when the endpoint names https. Path style applies when it is forced or when the
// host is an IP address or localhost.
Session NewSession(const config::AwsS3& c) {
  Session s;
  s.region = c.Region.empty() ? "us-east-1" : c.Region;
  std::string def = c.DisableSSL ? "http" : "https";
  std::string ep = c.Endpoint.empty() ? "s3." + s.region + ".amazonaws.com" : c.Endpoint;
  auto e = cloud::ParseEndpoint(ep, def);
  s.scheme = c.DisableSSL ? "http" : e.scheme;
  s.host = e.host;
  s.path_style = c.S3ForcePathStyle || cloud::HostIsAddress(s.host);
  s.access_key_id = c.SecretID;
  s.secret_access_key = c.SecretKey;
  return s;
}

namespace {

struct UrlParts {
  std::string host;
  std::string path;   // encoded
  std::string query;  // raw "a=b&c"
};

UrlParts Split(const std::string& url) {
  UrlParts u;
  size_t p = url.find("://");
  size_t start = p == std::string::npos ? 0 : p + 3;
  size_t slash = url.find('/', start);
  u.host = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  std::string rest = slash == std::string::npos ? "/" : url.substr(slash);
  size_t q = rest.find('?');
  u.path = rest.substr(0, q);
  if (q != std::string::npos) u.query = rest.substr(q + 1);
  return u;
}

// Splits on '&', takes each item's value as empty when it has no '=', sorts the pairs by key and
// then value, and rejoins them always with '='. For example, "uploadId=u&partNumber=2" becomes
// "partNumber=2&uploadId=u", and "uploads" becomes "uploads=". Values are not re-encoded, so
// callers pass already-encoded text.
std::string CanonicalQuery(const std::string& q) {
  std::vector<std::pair<std::string, std::string>> kv;
  size_t i = 0;
  // The emptiness test keeps an empty query from producing one empty pair.
  while (i <= q.size() && !q.empty()) {
    size_t amp = q.find('&', i);
    std::string item = q.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
    size_t eq = item.find('=');
    kv.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
    if (amp == std::string::npos) break;
    i = amp + 1;
  }
  std::sort(kv.begin(), kv.end());
  std::string out;
  for (const auto& [k, v] : kv) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

}  // namespace

// The query is appended raw after "?", so it must already be encoded.
std::string ObjectUrl(const Session& s, const std::string& bucket, const std::string& key, const std::string& query) {
  std::string path = "/" + cloud::UriEncode(key, true);
  std::string url = s.path_style ? fmt::format("{}://{}/{}{}", s.scheme, s.host, bucket, path)
                                 : fmt::format("{}://{}.{}{}", s.scheme, bucket, s.host, path);
  if (!query.empty()) url += "?" + query;
  return url;
}

// Times are UTC: date is "YYYYMMDD" and stamp is "YYYYMMDDTHHMMSSZ". The Host header added here
// also stops Perform from adding a second one when a test reroutes the request.
void Sign(const Session& s, cloud::Request& req, const std::string& payload_hash, int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string date = fmt::format("{:04d}{:02d}{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::string stamp = fmt::format("{}T{:02d}{:02d}{:02d}Z", date, tm.tm_hour, tm.tm_min, tm.tm_sec);
  UrlParts u = Split(req.url);
  req.headers.emplace_back("Host", u.host);
  req.headers.emplace_back("x-amz-date", stamp);
  req.headers.emplace_back("x-amz-content-sha256", payload_hash);

  // Header names are lower-cased and sorted by the map, and the later value wins for a duplicate
  // name. Every header present at this point is signed, so a header added after Sign is sent
  // unsigned.
  std::map<std::string, std::string> canon;
  for (const auto& [k, v] : req.headers) {
    std::string name = k;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    canon[name] = v;
  }
  std::string headers, signed_headers;
  for (const auto& [k, v] : canon) {
    headers += k + ":" + v + "\n";
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += k;
  }
  // Canonical request: method, encoded path, sorted query, header lines (each ending in "\n", so a
  // blank line follows), signed names, and payload hash.
  std::string canonical = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", req.method, u.path, CanonicalQuery(u.query), headers,
                                      signed_headers, payload_hash);
  std::string scope = fmt::format("{}/{}/s3/aws4_request", date, s.region);
  std::string to_sign =
      fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", stamp, scope, cloud::Hex(cloud::Sha256(canonical)));
  // The signing key is a chain of HMACs over date, region, service and "aws4_request", starting
  // from "AWS4" + secret.
  std::string k = cloud::HmacSha256("AWS4" + s.secret_access_key, date);
  k = cloud::HmacSha256(k, s.region);
  k = cloud::HmacSha256(k, "s3");
  k = cloud::HmacSha256(k, "aws4_request");
  std::string sig = cloud::Hex(cloud::HmacSha256(k, to_sign));
  req.headers.emplace_back("Authorization", fmt::format("AWS4-HMAC-SHA256 Credential={}/{}, SignedHeaders={}, Signature={}",
                                                        s.access_key_id, scope, signed_headers, sig));
}

}  // namespace s3

namespace {

// Sent as the content hash of a streamed PUT, so the body never has to be read twice.
constexpr const char* kUnsigned = "UNSIGNED-PAYLOAD";

Result<cloud::Response> Send(const s3::Session& s, cloud::Request req, const std::string& payload_hash) {
  s3::Sign(s, req, payload_hash, detail::NowUnix());
  auto r = cloud::Perform(req);
  if (!r.ok()) return r.error();
  if (r->status < 200 || r->status > 299) return cloud::StatusError(*r);
  return r;
}

// The upload manager: one PUT for a body up to one part, else a multipart
// upload that reads and sends one part at a time.
Status Upload(const s3::Session& s, const std::string& bucket, const std::string& key, std::istream& in,
              int64_t size) {
  // A body up to kPartSize (5 MiB) goes as one streamed PUT. Exactly 5 MiB is one PUT; 5 MiB + 1
  // byte goes multipart.
  if (size <= s3::kPartSize) {
    cloud::Request put;
    put.method = "PUT";
    put.url = s3::ObjectUrl(s, bucket, key);
    put.stream = &in;
    put.body_size = size;
    auto r = Send(s, std::move(put), kUnsigned);
    return r.ok() ? Ok() : Status(r.error());
  }
  // A POST with the "uploads=" query starts the upload. Its body is empty, so the hash is the
  // SHA-256 of "".
  cloud::Request create;
  create.method = "POST";
  create.url = s3::ObjectUrl(s, bucket, key, "uploads=");
  auto c = Send(s, create, cloud::Hex(cloud::Sha256("")));
  if (!c.ok()) return c.error();
  // Every part and the final request name this id, percent-encoded, in their query.
  std::string id = cloud::XmlValue(c->body, "UploadId");
  if (id.empty()) return Error("multipart upload: no upload id in the reply");
  std::string qid = "uploadId=" + cloud::UriEncode(id, false);
  std::string done = "<CompleteMultipartUpload>";
  // One 5 MiB buffer is reused. Each part is copied into up.text so its SHA-256 can be signed.
  std::string part(static_cast<size_t>(s3::kPartSize), '\0');
  Status failure;
  // Part numbers start at 1, and reading runs until the stream fails or yields nothing. For
  // example, a 12 MiB body goes up as parts 1 and 2 of 5 MiB each and part 3 of 2 MiB.
  for (int n = 1; in; ++n) {
    in.read(part.data(), static_cast<std::streamsize>(part.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    cloud::Request up;
    up.method = "PUT";
    up.url = s3::ObjectUrl(s, bucket, key, fmt::format("partNumber={}&{}", n, qid));
    up.text.assign(part.data(), static_cast<size_t>(got));
    std::string hash = cloud::Hex(cloud::Sha256(up.text));
    auto r = Send(s, std::move(up), hash);
    if (!r.ok()) {
      failure = r.error();
      break;
    }
    // Each part's ETag from its reply goes into the completion list in part order.
    done += fmt::format("<Part><PartNumber>{}</PartNumber><ETag>{}</ETag></Part>", n, r->Header("etag"));
  }
  // The upload is completed only when every part succeeded.
  if (failure.ok()) {
    done += "</CompleteMultipartUpload>";
    cloud::Request fin;
    fin.method = "POST";
    fin.url = s3::ObjectUrl(s, bucket, key, qid);
    fin.text = done;
    std::string hash = cloud::Hex(cloud::Sha256(fin.text));
    auto r = Send(s, std::move(fin), hash);
    if (r.ok()) return Ok();
    failure = r.error();
  }
  // Reached after any part or completion failure. The abort's own result is ignored and the first
  // failure is returned.
  cloud::Request abort;
  abort.method = "DELETE";
  abort.url = s3::ObjectUrl(s, bucket, key, qid);
  (void)Send(s, std::move(abort), cloud::Hex(cloud::Sha256("")));
  return failure;
}

}  // namespace

// The key is the Unix seconds joined directly to the filename, so 1700000000 and "a.png" give
// "1700000000a.png". The object is PathPrefix + "/" + key. Stored keeps the short key, and
// DeleteFile adds the prefix back.
Result<Stored> AwsS3::UploadFile(const FileHeader& file) const {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->AwsS3;
  s3::Session s = s3::NewSession(c);
  std::string key = fmt::format("{}{}", detail::NowUnix(), file.Filename);
  std::string object = c.PathPrefix + "/" + key;
  auto in = file.Open();
  if (!in.ok()) return detail::LogAndFail("function file.Open() failed", in.error());
  auto st = Upload(s, c.Bucket, object, **in, file.Size);
  if (!st.ok()) {
    detail::LogErr("function uploader.Upload() failed", st.error());
    return st.error();
  }
  return Stored{c.BaseURL + "/" + object, key};
}

// Expects the short key that UploadFile returned, without PathPrefix.
Status AwsS3::DeleteFile(const std::string& key) const {
  auto cfg = global::KVZ_CONFIG();
  const auto& c = cfg->AwsS3;
  s3::Session s = s3::NewSession(c);
  std::string object = c.PathPrefix + "/" + key;
  cloud::Request del;
  del.method = "DELETE";
  del.url = s3::ObjectUrl(s, c.Bucket, object);
  auto r = Send(s, del, cloud::Hex(cloud::Sha256("")));
  if (!r.ok()) return detail::LogAndFail("function svc.DeleteObject() failed", r.error());
  // Wait until the object no longer exists, as the client's waiter does;
  // the outcome does not change the answer.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Each HEAD is signed afresh with the current time.
    cloud::Request head;
    head.method = "HEAD";
    head.url = s3::ObjectUrl(s, c.Bucket, object);
    s3::Sign(s, head, cloud::Hex(cloud::Sha256("")), detail::NowUnix());
    auto h = cloud::Perform(head);
    // Polling stops at the first transport error or any status of 400 or more, 404 included.
    if (!h.ok() || h->status == 404 || h->status >= 400) break;
    // At most 20 checks 5 s apart, so up to about 100 s of waiting.
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  return Ok();
}

}  // namespace kvz::upload
