// The built server's upload routes over a raw socket: a body beyond the
// JSON limit is read only for a request that passed the token check and the
// access policy, so neither an anonymous client nor a role without the route
// can make the server hold an upload's worth of memory per connection.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/jwt.h"
#include "core/http/tests/http_client.h"
#include "tests/kit/kit.h"
#include "tests/kit/tmpfs.h"
#include "utils/md5.h"
#include "utils/jwt.h"

using namespace kvz;
using namespace kvz::testkit;
using kvz::http::testing::RawConn;

namespace {

constexpr const char* kKey = "upload-test-key";

std::string Config(int port, const std::string& env = "develop") {
  // "develop" leaves the access policy out.
  return std::string("jwt:\n  signing-key: ") + kKey +
         "\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: KVZ\n"
         "zap:\n  level: info\n  director: log\n"
         "local:\n  path: uploads/file\n  store-path: uploads/file\n"
         "system:\n  env: " + env + "\n  oss-type: local\n  addr: " + std::to_string(port) +
         "\n  db-type: sqlite\n  router-prefix: \"\"\n"
         "sqlite:\n  path: ./\n  db-name: console\n  port: \"0\"\n  max-idle-conns: 2\n  max-open-conns: 10\n";
}

std::string Token(const std::string& key, std::chrono::seconds life = std::chrono::hours(24 * 7),
                  uint64_t authority = 888) {
  config::JWT j;
  j.SigningKey = key;
  j.ExpiresTime = "7d";
  j.BufferTime = "1d";
  j.Issuer = "KVZ";
  request::BaseClaims base;
  base.ID = 1;
  base.Username = "admin";
  base.AuthorityId = authority;
  auto now = std::chrono::system_clock::now();
  auto claims = utils::JWT::CreateClaims(base, j, now);
  claims.Registered.ExpiresAt = utils::UnixSecondsAfter(now, life);
  claims.Registered.NotBefore = utils::UnixSecondsAfter(now, -std::chrono::hours(1));
  return *utils::JWT(key).CreateToken(claims);
}

constexpr const char* kBoundary = "kvzboundary";

std::string Head(const std::string& target, const std::string& token, uint64_t length) {
  std::string h = "POST " + target + " HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=" +
                  kBoundary + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (!token.empty()) h += "x-token: " + token + "\r\n";
  return h + "\r\n";
}

std::string Multipart(const std::string& content) {
  return std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
}

// The user the tokens above name (id 1), holding the roles they claim; its
// facts are read at the first token check.
void PlaceTokenUser(const TempDir& dir) {
  auto r = testkit::PutTokenUser(dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

TEST(UploadsEndToEnd, ALargeBodyIsReadOnlyBehindAPassingToken) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PlaceTokenUser(dir);

  struct Case { const char* name; std::string token; const char* msg; };
  const Case cases[] = {
      {"anonymous", "", "未登录或非法访问"},
      {"not a token", "abc", "That's not even a token"},
      {"other key", Token("some-other-key"), "Couldn't handle this token:"},
      {"expired", Token(kKey, -std::chrono::seconds(10)), "授权已过期"},
  };
  const uint64_t huge = 60ull << 20;  // under the upload limit, far over the JSON limit
  for (const char* route : {"/fileUploadAndDownload/upload", "/fileUploadAndDownload/breakpointContinue",
                            "/autoCode/installPlugin"}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(route) + " " + k.name);
      // What the token check answers today through the whole chain, for a
      // body within the JSON limit.
      RawConn small(port);
      std::string body = Multipart("x");
      ASSERT_TRUE(small.Send(Head(route, k.token, body.size()) + body));
      auto expected = small.Read();
      ASSERT_TRUE(expected);
      auto j = nlohmann::json::parse(expected->body);
      EXPECT_EQ(j["code"], 7);
      EXPECT_EQ(j["data"], nlohmann::json::parse(R"({"reload":true})"));
      EXPECT_EQ(j["msg"], k.msg);

      // Only the header of a 60 MiB upload: the same reply comes back at
      // once, and the connection is closed.
      RawConn c(port);
      ASSERT_TRUE(c.Send(Head(route, k.token, huge)));
      auto r = c.Read(5000);
      ASSERT_TRUE(r) << "no answer before the body";
      EXPECT_EQ(r->status, expected->status);
      EXPECT_EQ(r->body, expected->body);
      EXPECT_NE(r->head.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
      EXPECT_TRUE(r->close);
      EXPECT_TRUE(c.WaitClosed(5000));
    }
  }

  // A valid token's upload beyond the JSON limit is read and stored.
  std::string content(2u << 20, 'z');
  std::string body = Multipart(content);
  RawConn ok(port);
  ASSERT_TRUE(ok.Send(Head("/fileUploadAndDownload/upload?noSave=1", Token(kKey), body.size()) + body));
  auto r = ok.Read(30000);
  ASSERT_TRUE(r);
  auto j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["code"], 0) << r->body;
  EXPECT_EQ(j["msg"], "上传成功");
  EXPECT_FALSE(r->close);
  // The server is still whole.
  auto health = Get(port, "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// A role without a rule for the route: the access policy's refusal, before
// the body.
TEST(UploadsEndToEnd, ARoleWithoutTheRouteIsRefusedBeforeTheBody) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port, "public"));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PlaceTokenUser(dir);
  const std::string stranger = Token(kKey, std::chrono::hours(24 * 7), 9528);
  for (const char* route : {"/fileUploadAndDownload/upload", "/autoCode/installPlugin"}) {
    SCOPED_TRACE(route);
    RawConn small(port);
    std::string body = Multipart("x");
    ASSERT_TRUE(small.Send(Head(route, stranger, body.size()) + body));
    auto expected = small.Read();
    ASSERT_TRUE(expected);
    auto j = nlohmann::json::parse(expected->body);
    EXPECT_EQ(j["code"], 7);
    EXPECT_EQ(j["msg"], "权限不足");

    RawConn c(port);
    ASSERT_TRUE(c.Send(Head(route, stranger, 60ull << 20)));
    auto r = c.Read(5000);
    ASSERT_TRUE(r) << "no answer before the body";
    EXPECT_EQ(r->status, expected->status);
    EXPECT_EQ(r->body, expected->body);
    EXPECT_TRUE(r->close);
    EXPECT_TRUE(c.WaitClosed(5000));
  }
}

namespace {

std::string Field(const std::string& name, const std::string& value) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

// One chunk of a resumable upload as the console sends it.
std::string ChunkBody(const std::string& file_md5, const std::string& name, int number, int total,
                      const std::string& bytes) {
  return Field("fileMd5", file_md5) + Field("fileName", name) + Field("chunkMd5", utils::MD5V(bytes)) +
         Field("chunkNumber", std::to_string(number)) + Field("chunkTotal", std::to_string(total)) + Multipart(bytes);
}

nlohmann::json PostMultipart(int port, const std::string& target, const std::string& body) {
  RawConn c(port);
  EXPECT_TRUE(c.Send(Head(target, Token(kKey), body.size()) + body));
  auto r = c.Read(30000);
  if (!r) return {};
  return nlohmann::json::parse(r->body, nullptr, false);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(std::filesystem::relative(it->path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Uploads on a disk that fills up, through the built server: what failed
// leaves nothing under the store's, the chunk store's or the merge's names,
// and the merge never answers success for a file it could not make whole.
TEST(UploadsEndToEnd, AFullDiskLeavesNoPartialUploadChunkOrMergedFile) {
  TempDir dir;
  ::mkdir(dir.Join("uploads").c_str(), 0755);
  SmallDisk store(dir.Join("uploads/file"), 256);
  if (!store.mounted()) GTEST_SKIP() << store.why();
  SmallDisk chunks(dir.Join("breakpointDir"), 256);
  SmallDisk merged(dir.Join("fileDir"), 256);
  ASSERT_TRUE(chunks.mounted() && merged.mounted());
  int port = FreePort();
  dir.Write("config.yaml", Config(port));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PlaceTokenUser(dir);

  // A simple upload larger than the store's free room.
  auto big = PostMultipart(port, "/fileUploadAndDownload/upload?noSave=1", Multipart(std::string(400 << 10, 'u')));
  EXPECT_EQ(big["code"], 7) << big.dump();
  EXPECT_TRUE(Entries(store.path()).empty());
  auto small = PostMultipart(port, "/fileUploadAndDownload/upload?noSave=1", Multipart(std::string(10 << 10, 'u')));
  EXPECT_EQ(small["msg"], "上传成功") << small.dump();
  EXPECT_EQ(Entries(store.path()).size(), 1u);

  // A chunk that does not fit: refused, and no chunk file stays.
  const std::string a(100 << 10, 'a'), b(200 << 10, 'b');
  const std::string md5 = utils::MD5V(a + b);
  EXPECT_EQ(PostMultipart(port, "/fileUploadAndDownload/breakpointContinue", ChunkBody(md5, "f.bin", 0, 2, a))["msg"],
            "切片创建成功");
  EXPECT_EQ(PostMultipart(port, "/fileUploadAndDownload/breakpointContinue", ChunkBody(md5, "f.bin", 1, 2, b))["msg"],
            "断点续传失败");
  EXPECT_EQ(Entries(chunks.path()), (std::vector<std::string>{md5, md5 + "/f.bin_0"}));
  auto finish = Post(port, "/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5 + "&fileName=f.bin", "",
                     {{"x-token", Token(kKey)}});
  ASSERT_TRUE(finish);
  EXPECT_EQ(nlohmann::json::parse(finish->body)["msg"], "文件创建失败") << finish->body;
  EXPECT_TRUE(Entries(merged.path()).empty());

  // Chunks that fit where the merge does not (the merged file's disk has
  // 256 KiB; the chunks go to the working directory's disk once the chunk
  // store is unmounted).
  const std::string c(150 << 10, 'c'), d(150 << 10, 'd');
  const std::string md5b = utils::MD5V(c + d);
  ASSERT_EQ(::umount2(chunks.path().c_str(), MNT_DETACH), 0);
  EXPECT_EQ(PostMultipart(port, "/fileUploadAndDownload/breakpointContinue", ChunkBody(md5b, "g.bin", 0, 2, c))["msg"],
            "切片创建成功");
  EXPECT_EQ(PostMultipart(port, "/fileUploadAndDownload/breakpointContinue", ChunkBody(md5b, "g.bin", 1, 2, d))["msg"],
            "切片创建成功");
  finish = Post(port, "/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5b + "&fileName=g.bin", "",
                {{"x-token", Token(kKey)}});
  ASSERT_TRUE(finish);
  EXPECT_EQ(nlohmann::json::parse(finish->body)["msg"], "文件创建失败") << finish->body;
  EXPECT_TRUE(Entries(merged.path()).empty());

  auto health = Get(port, "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}
