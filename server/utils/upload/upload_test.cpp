// Storage providers: selection, the local store, the multipart reader, and
// the S3 client's requests as a loopback stub receives them.
#include "utils/upload/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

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

void SetConfig(const std::function<void(config::Server&)>& edit) {
  auto lock = global::LockConfigWriter();
  config::Server cfg = *global::KVZ_CONFIG();
  edit(cfg);
  global::PublishConfig(std::make_shared<const config::Server>(cfg));
}

upload::FileHeader Part(std::string name, std::string content, std::string type = "text/plain") {
  upload::FileHeader f;
  f.Filename = std::move(name);
  f.Header = {{"Content-Type", std::move(type)}};
  f.Size = static_cast<int64_t>(content.size());
  f.data = std::make_shared<const std::string>(std::move(content));
  return f;
}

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
  EXPECT_EQ(&upload::NewOss(), &upload::HuaWeiObs);
}

TEST(LocalStore, StoredNameSplitsStemAndExtension) {
  const int64_t t = 1700000000;
  std::time_t tt = t;
  std::tm tm{};
  localtime_r(&tt, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  struct Case { const char* name; const char* stem; const char* ext; };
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
  std::string store = (dir.path() / "store" / "sub").string();
  SetConfig([&](config::Server& s) {
    s.System.OssType = "local";
    s.Local.Path = "uploads/file";
    s.Local.StorePath = store;
  });
  auto got = upload::NewOss().UploadFile(Part("pic.png", "PNGDATA"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(std::regex_match(got->key, std::regex("[0-9a-f]{32}_[0-9]{14}\\.png"))) << got->key;
  EXPECT_EQ(got->url, "uploads/file/" + got->key);
  std::ifstream in(store + "/" + got->key);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "PNGDATA");

  // A key never reaches outside the store directory.
  std::ofstream(dir.path() / "victim") << "keep";
  std::filesystem::create_directories(dir.path() / "store" / "sub" / "d");
  for (const char* bad : {"../../victim", "/etc/hostname", "d/../../../victim", "..", ".", ""}) {
    auto st = upload::NewOss().DeleteFile(bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error().text().rfind("本地文件删除失败, err:", 0), 0u) << st.error().text();
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "victim"));

  ASSERT_TRUE(upload::NewOss().DeleteFile(got->key).ok());
  EXPECT_FALSE(std::filesystem::exists(store + "/" + got->key));
  auto again = upload::NewOss().DeleteFile(got->key);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text().rfind("本地文件删除失败, err:", 0), 0u);
}

TEST(Multipart, ReadsValuesAndFilesWithBaseNames) {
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
  EXPECT_EQ(file->Filename, "pass\"wd");
  EXPECT_EQ(file->HeaderValue("content-type"), "image/png");
  EXPECT_EQ(*file->data, "line1\r\n--not-the-boundary\r\n");
  EXPECT_EQ(file->Size, 27);

  EXPECT_FALSE(upload::ParseMultipart("application/json", body).ok());
  EXPECT_FALSE(upload::ParseMultipart("multipart/form-data", body).ok());
  EXPECT_FALSE(upload::ParseMultipart("multipart/form-data; boundary=XyZ",
                                      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ncut")
                   .ok());
}

namespace {

const char* kSecret = "wJalrXUtnFEMI-very-secret";

// The path form of a key: a leading "/" stays, blanks are escaped.
std::string cloud_key_path(const std::string& key) { return upload::cloud::UriEncode(key, true); }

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
  HttpStub stub([](const StubRequest& r) {
    StubReply rep;
    if (r.method == "HEAD") rep.status = 404;
    else if (r.method == "DELETE") rep.status = 204;
    return rep;
  });
  UseS3(stub.port(), "up");
  auto got = upload::NewOss().UploadFile(Part("a b.txt", "hello"));
  ASSERT_TRUE(got.ok()) << got.error().text();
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
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].target, reqs[0].target);
  ExpectSigned(reqs[1]);
  EXPECT_EQ(reqs[2].method, "HEAD");  // the wait for the object to be gone
}

TEST(AwsS3, EmptyPrefixGivesLeadingSlashAndRefusalsKeepSecretsOut) {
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
  EXPECT_TRUE(std::regex_match(reqs[0].target, std::regex("/bkt//[0-9]{10}x")));
  auto del = upload::NewOss().DeleteFile("k");
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().text().rfind("function svc.DeleteObject() failed, err:", 0), 0u) << del.error().text();
  ASSERT_FALSE(log->lines.empty());
  for (const auto& l : log->lines) EXPECT_EQ(l.find(kSecret), std::string::npos) << l;
  EXPECT_EQ(log->lines[0].rfind("function uploader.Upload() failed", 0), 0u);
}

TEST(AwsS3, LargeBodyGoesUpInParts) {
  HttpStub stub([](const StubRequest& r) {
    StubReply rep;
    if (r.method == "POST" && r.target.find("uploads=") != std::string::npos)
      rep.body = "<InitiateMultipartUploadResult><UploadId>up/1+2</UploadId></InitiateMultipartUploadResult>";
    if (r.method == "PUT") rep.headers.push_back({"ETag", "\"etag-" + std::to_string(r.body.size()) + "\""});
    return rep;
  });
  UseS3(stub.port(), "p");
  std::string big(static_cast<size_t>(upload::s3::kPartSize) + 10, 'a');
  auto got = upload::NewOss().UploadFile(Part("big.bin", big));
  ASSERT_TRUE(got.ok()) << got.error().text();
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_NE(reqs[1].target.find("partNumber=1&uploadId=up%2F1%2B2"), std::string::npos) << reqs[1].target;
  EXPECT_EQ(reqs[1].body.size(), static_cast<size_t>(upload::s3::kPartSize));
  EXPECT_EQ(reqs[2].body, std::string(10, 'a'));
  EXPECT_EQ(reqs[3].method, "POST");
  EXPECT_NE(reqs[3].body.find("<PartNumber>2</PartNumber><ETag>\"etag-10\"</ETag>"), std::string::npos) << reqs[3].body;
  for (const auto& r : reqs) ExpectSigned(r);
}

TEST(AliyunAndObs, SignedPutsAndDeletesWithTheirKeys) {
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
  EXPECT_EQ(reqs[0].target, "/my-bucket/" + cloud_key_path(got->key));
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].target, reqs[0].target);
  EXPECT_EQ(reqs[2].target, "/obs-bkt/same%20name.png");
  EXPECT_EQ(reqs[2].headers.at("content-type"), "image/png");
  EXPECT_EQ(reqs[2].body, "obs");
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
  EXPECT_EQ(stub.requests().size(), 3u);
}
