// Storage providers: selection, the local store, the multipart reader, and
// the S3 client's requests as a loopback stub receives them.
#include "utils/upload/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "config/config.h"
#include "global/config.h"
#include "global/log.h"
#include "utils/md5.h"
#include "utils/upload/aws_s3.h"
#include "utils/upload/cloud_http.h"
#include "utils/upload/http_stub.h"

using namespace kvz;
using upload::testing::HttpStub;
using upload::testing::StubReply;
using upload::testing::StubRequest;

namespace {

// A log sink that takes every level and flattens each entry to "message key=value ...", with
// fields that are not strings shown as "?", so tests can search the lines for the secret.
class LogCapture : public global::Core {
 public:
  bool Enabled(global::Level) const override { return true; }
  void Write(const global::Entry& e) override {
    std::string line(e.message);
    for (const auto& f : e.fields) line += " " + f.key + "=" + std::visit([](const auto& v) {
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return v;
      else return std::string("?");
    }, f.value);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// Copies the live configuration under the writer lock, edits the copy and publishes it; providers
// read the new one on their next call.
void SetConfig(const std::function<void(config::Server&)>& edit) {
  auto lock = global::LockConfigWriter();
  config::Server cfg = *global::KVZ_CONFIG();
  edit(cfg);
  global::PublishConfig(std::make_shared<const config::Server>(cfg));
}

// A file part that holds its own bytes in data rather than a view, with Size matching the content.
upload::FileHeader Part(std::string name, std::string content, std::string type = "text/plain") {
  upload::FileHeader f;
  f.Filename = std::move(name);
  f.Header = {{"Content-Type", std::move(type)}};
  f.Size = static_cast<int64_t>(content.size());
  f.data = std::make_shared<const std::string>(std::move(content));
  return f;
}

// A directory unique to each process and instance (pid plus a counter), removed with its contents
// on destruction.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("kvz-upload-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string str() const { return path_.string(); }
  std::filesystem::path path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace

// Only the six exact type texts pick a cloud provider; the empty text, other case, a trailing
// blank and unknown names all fall back to Local.
TEST(NewOss, SelectsByExactTypeText) {
  struct Case { const char* type; const char* provider; };
  Case cases[] = {
      {"local", "Local"},          {"qiniu", "Qiniu"},          {"tencent-cos", "TencentCOS"},
      {"aliyun-oss", "AliyunOSS"}, {"huawei-obs", "Obs"},       {"aws-s3", "AwsS3"},
      {"", "Local"},               {"Qiniu", "Local"},          {"hua-wei-obs", "Local"},
      {"AWS-S3", "Local"},         {"aws-s3 ", "Local"},        {"ftp", "Local"},
  };
  auto name = [](const upload::OSS& o) -> std::string {
    if (dynamic_cast<const upload::Local*>(&o)) return "Local";
    if (dynamic_cast<const upload::Qiniu*>(&o)) return "Qiniu";
    if (dynamic_cast<const upload::TencentCOS*>(&o)) return "TencentCOS";
    if (dynamic_cast<const upload::AliyunOSS*>(&o)) return "AliyunOSS";
    if (dynamic_cast<const upload::Obs*>(&o)) return "Obs";
    if (dynamic_cast<const upload::AwsS3*>(&o)) return "AwsS3";
    return "?";
  };
  for (const auto& c : cases) {
    SetConfig([&](config::Server& s) { s.System.OssType = c.type; });
    EXPECT_EQ(name(upload::NewOss()), c.provider) << "'" << c.type << "'";
  }
  SetConfig([](config::Server& s) { s.System.OssType = "huawei-obs"; });
  // The Huawei choice is the exported HuaWeiObs object itself, not a copy.
  EXPECT_EQ(&upload::NewOss(), &upload::HuaWeiObs);
}

TEST(LocalStore, StoredNameSplitsStemAndExtension) {
  // The expected stamp uses localtime_r like LocalStoredName does, so the test holds in any time
  // zone.
  const int64_t t = 1700000000;
  std::time_t tt = t;
  std::tm tm{};
  localtime_r(&tt, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  struct Case { const char* name; const char* stem; const char* ext; };
  // The extension runs from the last dot only when that dot comes after the last slash: ".bashrc"
  // is all extension with an empty stem, "ends." has extension ".", and "dir.v1/file" has none.
  Case cases[] = {
      {"report", "report", ""},
      {".bashrc", "", ".bashrc"},
      {"a.tar.gz", "a.tar", ".gz"},
      {"ends.", "ends", "."},
      {"dir.v1/file", "dir.v1/file", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upload::LocalStoredName(c.name, t), utils::MD5V(c.stem) + "_" + stamp + c.ext) << c.name;
}

TEST(LocalStore, UploadsStreamsAndDeletesInsideTheStoreOnly) {
  TempDir dir;
  // The store directory does not exist yet, so the upload has to create both levels.
  std::string store = (dir.path() / "store" / "sub").string();
  SetConfig([&](config::Server& s) {
    s.System.OssType = "local";
    s.Local.Path = "uploads/file";
    s.Local.StorePath = store;
  });
  auto got = upload::NewOss().UploadFile(Part("pic.png", "PNGDATA"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  // 32 hex digits of MD5, an underscore, 14 digits of time and the original extension.
  EXPECT_TRUE(std::regex_match(got->key, std::regex("[0-9a-f]{32}_[0-9]{14}\\.png"))) << got->key;
  EXPECT_EQ(got->url, "uploads/file/" + got->key);
  std::ifstream in(store + "/" + got->key);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "PNGDATA");

  // A key never reaches outside the store directory.
  std::ofstream(dir.path() / "victim") << "keep";
  // A real subdirectory, so "d/../../../victim" would reach the victim file if the key were joined
  // to the store path unchecked.
  std::filesystem::create_directories(dir.path() / "store" / "sub" / "d");
  // Each key holds a separator or is "..", "." or empty, so SafeStoreKey refuses it before any
  // unlink.
  for (const char* bad : {"../../victim", "/etc/hostname", "d/../../../victim", "..", ".", ""}) {
    auto st = upload::NewOss().DeleteFile(bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error().text().rfind("本地文件删除失败, err:", 0), 0u) << st.error().text();
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "victim"));

  ASSERT_TRUE(upload::NewOss().DeleteFile(got->key).ok());
  EXPECT_FALSE(std::filesystem::exists(store + "/" + got->key));
  // The second delete fails because unlink finds no file, and it uses the same message prefix as a
  // refused key.
  auto again = upload::NewOss().DeleteFile(got->key);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text().rfind("本地文件删除失败, err:", 0), 0u);
}

TEST(Multipart, ReadsValuesAndFilesWithBaseNames) {
  // Three parts: a text value; a file whose name climbs directories and holds an escaped quote,
  // with an upper-case header name and data containing CRLF followed by a line that is not the
  // delimiter; and an empty value.
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"fileMd5\"\r\n\r\nabc\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../etc/pass\\\"wd\"\r\n"
      "CONTENT-TYPE: image/png\r\n\r\nline1\r\n--not-the-boundary\r\n\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n"
      "--XyZ--\r\n";
  auto f = upload::ParseMultipart("multipart/form-data; boundary=XyZ", body);
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ(f->Get("fileMd5"), "abc");
  EXPECT_EQ(f->Get("empty"), "");
  EXPECT_EQ(f->Get("missing"), "");
  const auto* file = f->FirstFile("file");
  ASSERT_NE(file, nullptr);
  // The escape gives ../../etc/pass"wd, and BaseName keeps only pass"wd.
  EXPECT_EQ(file->Filename, "pass\"wd");
  EXPECT_EQ(file->HeaderValue("content-type"), "image/png");
  EXPECT_EQ(file->Bytes(), "line1\r\n--not-the-boundary\r\n");
  // 7 bytes of "line1\r\n", 18 of "--not-the-boundary" and 2 of the CRLF before the blank line
  // make 27; the CRLF just before "--XyZ" belongs to the delimiter.
  EXPECT_EQ(file->Size, 27);

  // Refused in turn: the wrong type, no boundary, and a body cut off before any closing delimiter.
  EXPECT_FALSE(upload::ParseMultipart("application/json", body).ok());
  EXPECT_FALSE(upload::ParseMultipart("multipart/form-data", body).ok());
  EXPECT_FALSE(upload::ParseMultipart("multipart/form-data; boundary=XyZ",
                                      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ncut")
                   .ok());
}

namespace {

// The configured secret key, which the tests look for in headers, bodies and log lines.
const char* kSecret = "wJalrXUtnFEMI-very-secret";

// The path form of a key: a leading "/" stays, blanks are escaped.
std::string cloud_key_path(const std::string& key) { return upload::cloud::UriEncode(key, true); }

// Path style over plain HTTP to the stub, so requests arrive with targets like
// "/bkt/<prefix>/<key>".
void UseS3(int port, const std::string& prefix) {
  SetConfig([&](config::Server& s) {
    s.System.OssType = "aws-s3";
    s.AwsS3.Bucket = "bkt";
    s.AwsS3.Region = "eu-west-1";
    s.AwsS3.Endpoint = "127.0.0.1:" + std::to_string(port);
    s.AwsS3.S3ForcePathStyle = true;
    s.AwsS3.DisableSSL = true;
    s.AwsS3.SecretID = "AKIDEXAMPLE";
    s.AwsS3.SecretKey = kSecret;
    s.AwsS3.BaseURL = "https://cdn.example.com";
    s.AwsS3.PathPrefix = prefix;
  });
}

// Checks the shape of the SigV4 header, the date format, the content-hash header, and that no
// header value contains the secret.
void ExpectSigned(const StubRequest& r) {
  ASSERT_TRUE(r.headers.count("authorization")) << r.method << " " << r.target;
  EXPECT_TRUE(std::regex_match(
      r.headers.at("authorization"),
      std::regex("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/[0-9]{8}/eu-west-1/s3/aws4_request, "
                 "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=[0-9a-f]{64}")))
      << r.headers.at("authorization");
  EXPECT_TRUE(std::regex_match(r.headers.at("x-amz-date"), std::regex("[0-9]{8}T[0-9]{6}Z")));
  EXPECT_TRUE(r.headers.count("x-amz-content-sha256"));
  for (const auto& [k, v] : r.headers) EXPECT_EQ(v.find(kSecret), std::string::npos) << k;
}

}  // namespace

TEST(AwsS3, PutsSignedObjectUnderPrefixAndDeletesIt) {
  // HEAD gets 404 and DELETE gets 204; every other request gets 200.
  HttpStub stub([](const StubRequest& r) {
    StubReply rep;
    if (r.method == "HEAD") rep.status = 404;
    else if (r.method == "DELETE") rep.status = 204;
    return rep;
  });
  UseS3(stub.port(), "up");
  auto got = upload::NewOss().UploadFile(Part("a b.txt", "hello"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  // The key keeps the blank; only the request target encodes it, so "a b.txt" appears as
  // "a%20b.txt".
  EXPECT_TRUE(std::regex_match(got->key, std::regex("[0-9]{10}a b\\.txt"))) << got->key;
  EXPECT_EQ(got->url, "https://cdn.example.com/up/" + got->key);
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].target, "/bkt/up/" + got->key.substr(0, 10) + "a%20b.txt");
  EXPECT_EQ(reqs[0].body, "hello");
  EXPECT_EQ(reqs[0].headers.at("host"), "127.0.0.1:" + std::to_string(stub.port()));
  ExpectSigned(reqs[0]);

  ASSERT_TRUE(upload::NewOss().DeleteFile(got->key).ok());
  reqs = stub.requests();
  // A delete sends two requests: the DELETE, then a HEAD.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].target, reqs[0].target);
  ExpectSigned(reqs[1]);
  EXPECT_EQ(reqs[2].method, "HEAD");  // the wait for the object to be gone
}

TEST(AwsS3, EmptyPrefixGivesLeadingSlashAndRefusalsKeepSecretsOut) {
  // Every request is refused with 403 and an error code in the body, which the error text has to
  // carry.
  HttpStub stub([](const StubRequest&) {
    return StubReply{403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", {}};
  });
  UseS3(stub.port(), "");
  auto log = std::make_shared<LogCapture>();
  global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{log}));
  auto got = upload::NewOss().UploadFile(Part("x", "1"));
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().text().find("SignatureDoesNotMatch"), std::string::npos) << got.error().text();
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // An empty prefix still adds its "/", so the key follows "/bkt//".
  EXPECT_TRUE(std::regex_match(reqs[0].target, std::regex("/bkt//[0-9]{10}x")));
  auto del = upload::NewOss().DeleteFile("k");
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().text().rfind("function svc.DeleteObject() failed, err:", 0), 0u) << del.error().text();
  ASSERT_FALSE(log->lines.empty());
  for (const auto& l : log->lines) EXPECT_EQ(l.find(kSecret), std::string::npos) << l;
  // The first log line names the upload step that failed.
  EXPECT_EQ(log->lines[0].rfind("function uploader.Upload() failed", 0), 0u);
}

TEST(AwsS3, LargeBodyGoesUpInParts) {
  // The initiate reply gives an upload id containing '/' and '+', and each part's ETag records the
  // size of the part.
  HttpStub stub([](const StubRequest& r) {
    StubReply rep;
    if (r.method == "POST" && r.target.find("uploads=") != std::string::npos)
      rep.body = "<InitiateMultipartUploadResult><UploadId>up/1+2</UploadId></InitiateMultipartUploadResult>";
    if (r.method == "PUT") rep.headers.push_back({"ETag", "\"etag-" + std::to_string(r.body.size()) + "\""});
    return rep;
  });
  UseS3(stub.port(), "p");
  // kPartSize plus 10 bytes gives one full part and a 10-byte remainder, so there are four
  // requests: initiate, two parts and complete.
  std::string big(static_cast<size_t>(upload::s3::kPartSize) + 10, 'a');
  auto got = upload::NewOss().UploadFile(Part("big.bin", big));
  ASSERT_TRUE(got.ok()) << got.error().text();
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The upload id is percent-encoded in the query: "up/1+2" becomes "up%2F1%2B2".
  EXPECT_NE(reqs[1].target.find("partNumber=1&uploadId=up%2F1%2B2"), std::string::npos) << reqs[1].target;
  EXPECT_EQ(reqs[1].body.size(), static_cast<size_t>(upload::s3::kPartSize));
  EXPECT_EQ(reqs[2].body, std::string(10, 'a'));
  EXPECT_EQ(reqs[3].method, "POST");
  // The completion list pairs part 2 with the ETag the stub gave the 10-byte part.
  EXPECT_NE(reqs[3].body.find("<PartNumber>2</PartNumber><ETag>\"etag-10\"</ETag>"), std::string::npos) << reqs[3].body;
  for (const auto& r : reqs) ExpectSigned(r);
}

TEST(AliyunAndObs, SignedPutsAndDeletesWithTheirKeys) {
  // Every request gets 200 with an empty body; Aliyun and OBS both point at this stub.
  HttpStub stub([](const StubRequest&) { return StubReply{}; });
  std::string ep = "http://127.0.0.1:" + std::to_string(stub.port());
  SetConfig([&](config::Server& s) {
    s.System.OssType = "aliyun-oss";
    s.AliyunOSS.Endpoint = ep;
    s.AliyunOSS.AccessKeyId = "LTAIkey";
    s.AliyunOSS.AccessKeySecret = kSecret;
    s.AliyunOSS.BucketName = "my-bucket";
    s.AliyunOSS.BucketUrl = "https://files.example.com";
    s.AliyunOSS.BasePath = "";
    s.HuaWeiObs.Endpoint = ep;
    s.HuaWeiObs.Bucket = "obs-bkt";
    s.HuaWeiObs.AccessKey = "OBSKEY";
    s.HuaWeiObs.SecretKey = kSecret;
    s.HuaWeiObs.Path = "https://obs.example.com";
  });
  auto got = upload::NewOss().UploadFile(Part("r.txt", "oss"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  // An empty base path gives keys that begin with "/uploads/".
  EXPECT_TRUE(std::regex_match(got->key, std::regex("/uploads/[0-9]{4}-[0-9]{2}-[0-9]{2}/r\\.txt"))) << got->key;
  EXPECT_EQ(got->url, "https://files.example.com/" + got->key);
  ASSERT_TRUE(upload::NewOss().DeleteFile(got->key).ok());

  SetConfig([](config::Server& s) { s.System.OssType = "huawei-obs"; });
  auto obs = upload::NewOss().UploadFile(Part("same name.png", "obs", "image/png"));
  ASSERT_TRUE(obs.ok()) << obs.error().text();
  EXPECT_EQ(obs->key, "same name.png");
  EXPECT_EQ(obs->url, "https://obs.example.com/same name.png");

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "PUT");
  // The target is the bucket followed by the key in path form; the key's leading "/" supplies the
  // slash.
  EXPECT_EQ(reqs[0].target, "/my-bucket/" + cloud_key_path(got->key));
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].target, reqs[0].target);
  EXPECT_EQ(reqs[2].target, "/obs-bkt/same%20name.png");
  EXPECT_EQ(reqs[2].headers.at("content-type"), "image/png");
  EXPECT_EQ(reqs[2].body, "obs");
  // A key id, then 27 Base64 characters and one '=', which is the length of Base64 for a 20-byte
  // HMAC-SHA1.
  std::regex oss("OSS LTAIkey:[A-Za-z0-9+/]{27}="), obsre("OBS OBSKEY:[A-Za-z0-9+/]{27}=");
  EXPECT_TRUE(std::regex_match(reqs[0].headers.at("authorization"), oss)) << reqs[0].headers.at("authorization");
  EXPECT_TRUE(std::regex_match(reqs[2].headers.at("authorization"), obsre)) << reqs[2].headers.at("authorization");
  for (const auto& r : reqs) {
    EXPECT_TRUE(r.headers.count("date"));
    for (const auto& [k, v] : r.headers) EXPECT_EQ(v.find(kSecret), std::string::npos) << k;
  }

  // A bucket name the store would refuse fails before any request.
  SetConfig([](config::Server& s) {
    s.System.OssType = "aliyun-oss";
    s.AliyunOSS.BucketName = "Bad_Bucket";
  });
  auto bad = upload::NewOss().UploadFile(Part("r.txt", "oss"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("function AliyunOSS.NewBucket() Failed, err:", 0), 0u);
  // The count is still 3, so the refused bucket sent no request.
  EXPECT_EQ(stub.requests().size(), 3u);
}

namespace {

// Routes every request to the stub and keeps the URL each was meant for.
class Rerouted {
 public:
  explicit Rerouted(int port) {
    upload::cloud::testing::RouteRequests([this, port](const std::string& url) {
      {
        std::lock_guard<std::mutex> lk(mu_);
        urls_.push_back(url);
      }
      size_t host = url.find("://") + 3;
      size_t path = url.find('/', host);
      return "http://127.0.0.1:" + std::to_string(port) + (path == std::string::npos ? "/" : url.substr(path));
    });
  }
  // Removes the hook so later tests are not rerouted.
  ~Rerouted() { upload::cloud::testing::RouteRequests(nullptr); }
  std::vector<std::string> urls() {
    std::lock_guard<std::mutex> lk(mu_);
    return urls_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> urls_;
};

// Maps the URL-safe alphabet back and pads to a multiple of 4. EVP_DecodeBlock counts each '=' as
// a zero byte, so one byte is dropped per pad: "YWI" becomes "YWI=", decodes to three bytes and
// ends as "ab".
std::string UnBase64Url(std::string s) {
  for (char& ch : s) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  while (s.size() % 4) s += '=';
  std::string out(s.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  while (!s.empty() && s.back() == '=') {
    s.pop_back();
    out.pop_back();
  }
  return out;
}

void UseQiniu(const std::string& zone, bool https, bool cdn) {
  SetConfig([&](config::Server& s) {
    s.System.OssType = "qiniu";
    s.Qiniu.Zone = zone;
    s.Qiniu.Bucket = "qn-bkt";
    s.Qiniu.ImgPath = "https://img.example.com";
    s.Qiniu.UseHTTPS = https;
    s.Qiniu.UseCdnDomains = cdn;
    s.Qiniu.AccessKey = "QNAK";
    s.Qiniu.SecretKey = kSecret;
  });
}

void UseCos(const std::string& bucket, const std::string& prefix) {
  SetConfig([&](config::Server& s) {
    s.System.OssType = "tencent-cos";
    s.TencentCOS.Bucket = bucket;
    s.TencentCOS.Region = "ap-guangzhou";
    s.TencentCOS.SecretID = "AKIDcos";
    s.TencentCOS.SecretKey = kSecret;
    s.TencentCOS.BaseURL = "https://cos.example.com";
    s.TencentCOS.PathPrefix = prefix;
  });
}

// Splits the header on '&' into key=value pairs; a piece without '=' maps to an empty value.
std::map<std::string, std::string> CosAuth(const std::string& header) {
  std::map<std::string, std::string> out;
  std::stringstream ss(header);
  for (std::string kv; std::getline(ss, kv, '&');) {
    size_t eq = kv.find('=');
    out[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
  }
  return out;
}

// The COS signature of a request over its method, decoded path and host.
void ExpectCosSigned(const StubRequest& r, const std::string& method, const std::string& path) {
  // Recomputes the signature independently from the key time in the header, the received host and
  // the secret, so any change to the signing scheme shows up here.
  ASSERT_TRUE(r.headers.count("authorization"));
  auto a = CosAuth(r.headers.at("authorization"));
  EXPECT_EQ(a["q-sign-algorithm"], "sha1");
  EXPECT_EQ(a["q-ak"], "AKIDcos");
  EXPECT_EQ(a["q-header-list"], "host");
  EXPECT_EQ(a["q-url-param-list"], "");
  EXPECT_TRUE(std::regex_match(a["q-key-time"], std::regex("[0-9]{10};[0-9]{10}")));
  EXPECT_EQ(a["q-sign-time"], a["q-key-time"]);
  namespace cl = upload::cloud;
  // The host comes from the request as received, and the path is the decoded one.
  std::string http_string = method + "\n" + path + "\n\nhost=" + cl::UriEncode(r.headers.at("host"), false) + "\n";
  std::string to_sign = "sha1\n" + a["q-key-time"] + "\n" + cl::Hex(cl::Sha1(http_string)) + "\n";
  std::string key = cl::Hex(cl::HmacSha1(kSecret, a["q-key-time"]));
  EXPECT_EQ(a["q-signature"], cl::Hex(cl::HmacSha1(key, to_sign))) << r.method << " " << r.target;
  for (const auto& [k, v] : r.headers) EXPECT_EQ(v.find(kSecret), std::string::npos) << k;
}

}  // namespace

TEST(Qiniu, FormUploadWithTokenAndDeleteWithQBoxSignature) {
  HttpStub stub([](const StubRequest& r) {
    StubReply rep;
    // The upload reply names a key different from the one sent, to show that the reply's key wins.
    if (r.target == "/") rep.body = R"({"hash":"Fh8x","key":"named-by-store.txt"})";
    return rep;
  });
  Rerouted route(stub.port());
  UseQiniu("ZoneHuabei", false, false);
  auto got = upload::NewOss().UploadFile(Part("a b.txt", "qiniu bytes"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  // URL and key come from the key that the store's reply names.
  EXPECT_EQ(got->key, "named-by-store.txt");
  EXPECT_EQ(got->url, "https://img.example.com/named-by-store.txt");

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // ZoneHuabei is z1, and without HTTPS or CDN domains that gives the plain up host.
  EXPECT_EQ(route.urls()[0], "http://up-z1.qiniup.com/");
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/");
  EXPECT_EQ(reqs[0].headers.at("host"), "up-z1.qiniup.com");
  // The sent body is read back with the package's own multipart parser.
  auto form = upload::ParseMultipart(reqs[0].headers.at("content-type"), reqs[0].body);
  ASSERT_TRUE(form.ok()) << form.error().text();
  EXPECT_TRUE(std::regex_match(form->Get("key"), std::regex("[0-9]{10}a b\\.txt"))) << form->Get("key");
  EXPECT_EQ(form->Get("x:name"), "github logo");
  ASSERT_NE(form->FirstFile("file"), nullptr);
  EXPECT_EQ(form->FirstFile("file")->Bytes(), "qiniu bytes");
  // The upload token: access key, the policy's signature, the policy.
  std::string token = form->Get("token");
  std::smatch m;
  // Three colon-separated parts: the access key, the signature and the encoded policy.
  ASSERT_TRUE(std::regex_match(token, m, std::regex("QNAK:([A-Za-z0-9_=-]+):([A-Za-z0-9_=-]+)"))) << token;
  EXPECT_EQ(m[1].str(), upload::cloud::Base64UrlSafe(upload::cloud::HmacSha1(kSecret, m[2].str())));
  auto policy = nlohmann::json::parse(UnBase64Url(m[2].str()), nullptr, false);
  ASSERT_FALSE(policy.is_discarded()) << UnBase64Url(m[2].str());
  EXPECT_EQ(policy["scope"], "qn-bkt");
  // The deadline has to lie ahead of the current time.
  EXPECT_GT(policy["deadline"].get<int64_t>(), std::time(nullptr));
  EXPECT_EQ(reqs[0].body.find(kSecret), std::string::npos);

  ASSERT_TRUE(upload::NewOss().DeleteFile("old key.png").ok());
  reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::string path = "/delete/" + upload::cloud::Base64UrlSafe("qn-bkt:old key.png");
  EXPECT_EQ(route.urls()[1], "http://rs-z1.qiniuapi.com" + path);
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].target, path);
  EXPECT_EQ(reqs[1].headers.at("host"), "rs-z1.qiniuapi.com");
  EXPECT_EQ(reqs[1].headers.at("authorization"),
            "QBox QNAK:" + upload::cloud::Base64UrlSafe(upload::cloud::HmacSha1(kSecret, path + "\n")));
}

TEST(Qiniu, ZoneSchemeAndCdnChooseTheHosts) {
  HttpStub stub([](const StubRequest& r) {
    StubReply rep;
    // Region queries are answered with z2, so any zone text that is not recognised ends up on the
    // z2 hosts.
    if (r.target.rfind("/v4/query", 0) == 0) rep.body = R"({"hosts":[{"region":"z2"}]})";
    return rep;
  });
  Rerouted route(stub.port());
  struct Case { const char* zone; bool https, cdn; const char* up; const char* rs; };
  const Case cases[] = {
      {"ZoneHuadong", false, false, "http://up.qiniup.com/", "http://rs-z0.qiniuapi.com"},
      {"ZoneHuabei", true, false, "https://up-z1.qiniup.com/", "https://rs-z1.qiniuapi.com"},
      {"ZoneHuanan", false, true, "http://upload-z2.qiniup.com/", "http://rs-z2.qiniuapi.com"},
      {"ZoneBeimei", false, false, "http://up-na0.qiniup.com/", "http://rs-na0.qiniuapi.com"},
      {"ZoneXinjiapo", false, false, "http://up-as0.qiniup.com/", "http://rs-as0.qiniuapi.com"},
      // Any other text names no region: the store is asked for the bucket's.
      {"zonehuabei", false, false, "http://up-z2.qiniup.com/", "http://rs-z2.qiniuapi.com"},
      {"ZoneHuabei ", false, false, "http://up-z2.qiniup.com/", "http://rs-z2.qiniuapi.com"},
  };
  const std::string query = "https://uc.qiniuapi.com/v4/query?ak=QNAK&bucket=qn-bkt";
  for (const auto& c : cases) {
    UseQiniu(c.zone, c.https, c.cdn);
    size_t before = route.urls().size();
    ASSERT_TRUE(upload::NewOss().UploadFile(Part("z.txt", "z")).ok()) << c.zone;
    ASSERT_TRUE(upload::NewOss().DeleteFile("k").ok()) << c.zone;
    auto urls = route.urls();
    std::vector<std::string> seen(urls.begin() + static_cast<long>(before), urls.end());
    std::vector<std::string> want;
    // Only the two unrecognised texts query the store, once before the upload and again before the
    // delete; ZoneHuanan reaches z2 without a query.
    bool asks = std::string(c.up).find("z2") != std::string::npos && std::string(c.zone) != "ZoneHuanan";
    if (asks) want.push_back(query);
    want.push_back(c.up);
    if (asks) want.push_back(query);
    want.push_back(std::string(c.rs) + "/delete/" + upload::cloud::Base64UrlSafe("qn-bkt:k"));
    EXPECT_EQ(seen, want) << "'" << c.zone << "'";
  }
}

TEST(Qiniu, RefusalsNameTheStepAndKeepSecretsOut) {
  HttpStub stub([](const StubRequest& r) {
    // The upload (target "/") gets 401 and everything else gets 612; the error text becomes
    // "status code: N, <error field>".
    if (r.target == "/") return StubReply{401, R"({"error":"bad token"})", {}};
    return StubReply{612, R"({"error":"no such file or directory"})", {}};
  });
  Rerouted route(stub.port());
  UseQiniu("ZoneHuadong", false, false);
  auto log = std::make_shared<LogCapture>();
  global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{log}));
  auto up = upload::NewOss().UploadFile(Part("x.txt", "x"));
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().text(), "function formUploader.Put() failed, err:status code: 401, bad token");
  auto del = upload::NewOss().DeleteFile("gone.txt");
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().text(), "function bucketManager.Delete() failed, err:status code: 612, no such file or directory");
  // One log line for each failed call.
  ASSERT_EQ(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[0].rfind("function formUploader.Put() failed", 0), 0u) << log->lines[0];
  for (const auto& l : log->lines) EXPECT_EQ(l.find(kSecret), std::string::npos) << l;
}

TEST(TencentCos, SignedPutUnderPrefixAndDeleteAddsItAgain) {
  HttpStub stub([](const StubRequest&) { return StubReply{}; });
  Rerouted route(stub.port());
  UseCos("cos-1250000000", "up");
  auto got = upload::NewOss().UploadFile(Part("a b.txt", "cos bytes"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(std::regex_match(got->key, std::regex("[0-9]{10}a b\\.txt"))) << got->key;
  EXPECT_EQ(got->url, "https://cos.example.com/up/" + got->key);
  ASSERT_TRUE(upload::NewOss().DeleteFile(got->key).ok());

  const std::string host = "cos-1250000000.cos.ap-guangzhou.myqcloud.com";
  const std::string target = "/up/" + got->key.substr(0, 10) + "a%20b.txt";
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The upload and the delete reach the same URL, because the delete adds the prefix to the
  // returned key again.
  EXPECT_EQ(route.urls(), (std::vector<std::string>{"https://" + host + target, "https://" + host + target}));
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].target, target);
  EXPECT_EQ(reqs[0].body, "cos bytes");
  EXPECT_EQ(reqs[0].headers.at("host"), host);
  // The signed path is decoded and keeps the blank, while the target carries "%20".
  ExpectCosSigned(reqs[0], "put", "/up/" + got->key);
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].target, target);
  ExpectCosSigned(reqs[1], "delete", "/up/" + got->key);
}

TEST(TencentCos, EmptyPrefixBadBucketAndRefusals) {
  HttpStub stub([](const StubRequest& r) {
    // Only the DELETE is refused, with 403 and an access code in the body.
    if (r.method == "DELETE") return StubReply{403, "<Error><Code>AccessDenied</Code></Error>", {}};
    return StubReply{};
  });
  Rerouted route(stub.port());
  UseCos("cos-1250000000", "");
  auto got = upload::NewOss().UploadFile(Part("x", "1"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  // An empty prefix: the object name starts with "/", the URL holds "//",
  // the key holds no prefix, and the delete adds the "/" again.
  EXPECT_TRUE(std::regex_match(got->key, std::regex("[0-9]{10}x"))) << got->key;
  // The base URL, the empty prefix and the key are joined with two slashes, giving "//".
  EXPECT_EQ(got->url, "https://cos.example.com//" + got->key);
  auto del = upload::NewOss().DeleteFile(got->key);
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().text(), "function bucketManager.Delete() failed, err:status code: 403, AccessDenied");
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "//" + got->key);
  EXPECT_EQ(reqs[1].target, "//" + got->key);
  ExpectCosSigned(reqs[0], "put", "//" + got->key);

  // A bucket address that cannot be a host fails before any request.
  for (const char* bad : {"bad bucket", "b/../x", "b@evil.example"}) {
    UseCos(bad, "up");
    EXPECT_FALSE(upload::NewOss().UploadFile(Part("y", "2")).ok()) << bad;
    EXPECT_FALSE(upload::NewOss().DeleteFile("k").ok()) << bad;
  }
  // The count is still 2, so no refused bucket sent a request.
  EXPECT_EQ(stub.requests().size(), 2u);
}
