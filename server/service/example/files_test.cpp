// The file library, the chunked upload and the customer example through
// their routes, on a SQLite file and a chunk store in a temporary
// working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <fstream>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/http/engine.h"
#include "global/config.h"
#include "global/db.h"
#include "model/example/records.h"
#include "model/system/identity.h"
#include "model/system/request/jwt.h"
#include "router/enter.h"
#include "utils/claims.h"
#include "utils/md5.h"
#include "utils/orm/associations.h"
#include "utils/orm/connect.h"

using namespace kvz;
using model::example::ExaCustomer;
using model::example::ExaFile;
using model::example::ExaFileChunk;
using model::example::ExaFileUploadAndDownload;
using model::system::SysAuthority;
using model::system::SysUser;
namespace fs = std::filesystem;

namespace {

// The identity that the fixture's middleware writes into the claims of every request: user goes to
// the claims ID and role to AuthorityId. Tests reassign caller_ between calls to act as other
// users.
struct Caller {
  uint64_t user = 0;
  uint64_t role = 0;
};

// Each test runs in its own temporary working directory, with a fresh SQLite file, local file
// storage, and an engine serving the file and customer routes under /api.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // The directory name holds the process id and the test name, so concurrent runs do not share
    // it. remove_all clears anything an earlier run left behind.
    dir_ = fs::temp_directory_path() / ("kvz-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // With the working directory moved here, the relative paths the services use ("./fileDir",
    // "./breakpointDir", "uploads/file") all land inside the temporary directory.
    fs::current_path(dir_);
    auto db = orm::OpenDsn(orm::Kind::Sqlite, (dir_ / "t.db").string(), {});
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    // Every table the routes touch is migrated, including the users and authorities that the
    // customer list loads.
    auto st = db_.AutoMigrate<ExaFile, ExaFileChunk, ExaFileUploadAndDownload, ExaCustomer, SysUser, SysAuthority>();
    ASSERT_TRUE(st.ok()) << st.error().text();
    global::SetDB(db_);
    {
      // Under the writer lock, the current configuration is copied, storage is switched to local
      // under uploads/file, and the copy is published.
      auto lock = global::LockConfigWriter();
      config::Server cfg = *global::KVZ_CONFIG();
      cfg.System.OssType = "local";
      cfg.Local.Path = "uploads/file";
      cfg.Local.StorePath = "uploads/file";
      global::PublishConfig(std::make_shared<const config::Server>(cfg));
    }
    // caller_ is read when each request runs, not when the group is built, so changing caller_ in
    // a test takes effect on the next call.
    auto* g = engine_.Group("/api", {[this](http::Context& c) {
      request::CustomClaims cl;
      cl.ID = caller_.user;
      cl.AuthorityId = caller_.role;
      c.Set(utils::kClaimsKey, cl);
    }});
    router_app::RouterGroupApp.Example.InitFileUploadAndDownloadRouter(g);
    router_app::RouterGroupApp.Example.InitCustomerRouter(g);
  }
  // The global handle is cleared, and the old working directory restored, before the temporary
  // directory is removed.
  void TearDown() override {
    global::SetDB({});
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // Splits the path at its first '?' into path and raw query, keeps the whole target, and serves
  // the request synchronously. Every call expects HTTP 200 because the outcome travels in the JSON
  // code and msg. The JSON is parsed without exceptions, so a bad body fails an expectation
  // instead of throwing.
  nlohmann::json Call(std::string method, std::string path, std::string body = {}, std::string content_type = {}) {
    http::Request r;
    r.method = std::move(method);
    size_t q = path.find('?');
    r.path = path.substr(0, q);
    r.raw_query = q == std::string::npos ? "" : path.substr(q + 1);
    r.target = path;
    r.body = std::move(body);
    if (!content_type.empty()) r.headers.push_back({"Content-Type", content_type});
    http::Context c(std::move(r));
    engine_.ServeHTTP(c);
    EXPECT_EQ(c.StatusCode(), 200) << path;
    auto j = nlohmann::json::parse(c.ResponseBody(), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << c.ResponseBody();
    return j;
  }

  // Builds a body with the boundary BND: one part per value, then a part named "file". An empty
  // file_name leaves out the file part, as the receive-failure upload below needs.
  static std::string Multipart(const std::vector<std::pair<std::string, std::string>>& values,
                               const std::string& file_name, const std::string& content) {
    std::string b;
    for (const auto& [k, v] : values)
      b += "--BND\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    if (!file_name.empty())
      b += "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
    return b + "--BND--\r\n";
  }

  // Posts one chunk of a resumable upload. The chunk digest defaults to the MD5 of the bytes, so
  // the chunk passes the check unless a test passes another digest; the total defaults to "2".
  nlohmann::json Chunk(const std::string& md5, const std::string& name, int n, const std::string& bytes,
                       std::string chunk_md5 = {}, const std::string& total = "2") {
    if (chunk_md5.empty()) chunk_md5 = utils::MD5V(bytes);
    return Call("POST", "/api/fileUploadAndDownload/breakpointContinue",
                Multipart({{"fileMd5", md5}, {"fileName", name}, {"chunkMd5", chunk_md5},
                           {"chunkNumber", std::to_string(n)}, {"chunkTotal", total}},
                          "blob", bytes),
                "multipart/form-data; boundary=BND");
  }

  fs::path old_cwd_, dir_;
  orm::DB db_;
  http::Engine engine_;
  // User 1 with role 888, the role that the customer test gives data authorities.
  Caller caller_{1, 888};
};

}  // namespace

// The find creates an unfinished record, and bad chunk digests are refused. Two chunks are stored,
// and a second find returns the same record with its chunks. The merge writes fileDir/a.txt.
// removeChunk finishes the record and deletes the chunks, and a find of that digest under another
// name gets a new finished record.
TEST_F(FilesTest, ChunkedUploadResumesMergesAndFinishes) {
  const std::string md5 = utils::MD5V("hello world");
  auto find = [&](const std::string& name, const std::string& total = "2") {
    return Call("GET", "/api/fileUploadAndDownload/findFile?fileMd5=" + md5 + "&fileName=" + name + "&chunkTotal=" + total);
  };
  auto first = find("a.txt");
  EXPECT_EQ(first["msg"], "查找成功");
  EXPECT_EQ(first["data"]["file"]["IsFinish"], false);
  EXPECT_TRUE(first["data"]["file"]["ExaFileChunk"].empty());
  // Kept so that later finds can be checked to return this same record.
  uint64_t id = first["data"]["file"]["ID"];

  // A wrong digest, also one in capitals, stores nothing.
  EXPECT_EQ(Chunk(md5, "a.txt", 0, "hello ", "0000")["msg"], "检查md5失败");
  std::string upper = utils::MD5V("hello ");
  // An upper-cased copy of the right digest is refused as well, so the chunk digest must match in
  // the exact letter case that MD5V gives.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Chunk(md5, "a.txt", 0, "hello ", upper)["msg"], "检查md5失败");
  // Refused chunks create no chunk directory at all.
  EXPECT_FALSE(fs::exists("breakpointDir"));

  EXPECT_EQ(Chunk(md5, "a.txt", 0, "hello ")["msg"], "切片创建成功");
  EXPECT_EQ(Chunk(md5, "a.txt", 1, "world")["msg"], "切片创建成功");
  auto resumed = find("a.txt");
  EXPECT_EQ(resumed["data"]["file"]["ID"], id);
  ASSERT_EQ(resumed["data"]["file"]["ExaFileChunk"].size(), 2u);
  // The form ./breakpointDir/<md5>/<name>_<n> that MergeFile requires of chunk rows.
  EXPECT_EQ(resumed["data"]["file"]["ExaFileChunk"][1]["FileChunkPath"], "./breakpointDir/" + md5 + "/a.txt_1");
  // A total that is no number reads as 0 and matches any record of the name.
  EXPECT_EQ(find("a.txt", "x")["data"]["file"]["ID"], id);

  // Nothing claims ./fileDir/a.txt yet, so the merge writes to the shared path.
  auto merged = Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5 + "&fileName=a.txt");
  EXPECT_EQ(merged["msg"], "文件创建成功");
  EXPECT_EQ(merged["data"]["filePath"], "./fileDir/a.txt");
  std::ifstream in("fileDir/a.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "hello world");

  // The key "FILEPATH" in capitals is accepted: the record ends up with that path.
  auto removed = Call("POST", "/api/fileUploadAndDownload/removeChunk",
                      R"({"fileMd5":")" + md5 + R"(","FILEPATH":"./fileDir/a.txt"})");
  EXPECT_EQ(removed["msg"], "缓存切片删除成功");
  EXPECT_FALSE(fs::exists("breakpointDir/" + md5));
  ExaFile rec;
  ASSERT_TRUE(db_.Model<ExaFile>().Where("id = ?", id).First(rec).ok());
  EXPECT_TRUE(rec.IsFinish);
  EXPECT_EQ(rec.FilePath, "./fileDir/a.txt");
  // An Unscoped count of 0 shows the chunk rows are hard-deleted, not soft-deleted.
  EXPECT_EQ(*db_.Model<ExaFileChunk>().Unscoped().Count(), 0);

  // The same content under any name is finished at once.
  auto instant = find("b.txt");
  EXPECT_EQ(instant["data"]["file"]["IsFinish"], true);
  EXPECT_EQ(instant["data"]["file"]["FilePath"], "./fileDir/a.txt");
  // The instant upload is a new record that points at the existing bytes.
  EXPECT_NE(instant["data"]["file"]["ID"], id);
}

// Digests or names that hold "..", a slash, or both are refused by both the chunk route and the
// merge, and nothing is written outside or under breakpointDir.
TEST_F(FilesTest, NamesThatEscapeTheChunkStoreAreRefused) {
  fs::create_directories("outside");
  struct Case { std::string md5, name; };
  std::vector<Case> cases = {{"..", "x"}, {"abc", "../../outside/x"}, {"../outside", "x"}, {"abc", ".."}};
  for (const auto& c : cases) {
    EXPECT_EQ(Chunk(c.md5, c.name, 0, "data")["msg"], "断点续传失败") << c.md5 << " " << c.name;
    auto m = Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + c.md5 + "&fileName=" + c.name);
    EXPECT_EQ(m["msg"], "文件创建失败");
  }
  EXPECT_TRUE(fs::is_empty("outside"));
  EXPECT_FALSE(fs::exists("breakpointDir"));

  fs::create_directories("breakpointDir/keep");
  // removeChunk refuses an empty digest, dot components, an absolute path and separators.
  // "keep/.." must not remove breakpointDir/keep.
  for (const char* md5 : {"", "..", "keep/..", "/etc", "a/b"}) {
    auto r = Call("POST", "/api/fileUploadAndDownload/removeChunk", nlohmann::json{{"FileMd5", md5}}.dump());
    EXPECT_EQ(r["msg"], "缓存切片删除失败") << md5;
  }
  EXPECT_TRUE(fs::exists("breakpointDir/keep"));
  // Content without a record: its directory goes, then the not-found text.
  fs::create_directories("breakpointDir/feed");
  auto r = Call("POST", "/api/fileUploadAndDownload/removeChunk", R"({"FileMd5":"feed"})");
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["msg"], "record not found");
  EXPECT_FALSE(fs::exists("breakpointDir/feed"));
}

// Covers uploads to local storage, the list with paging and keyword, renaming, and deletion of
// both the stored file and the row.
TEST_F(FilesTest, UploadListRenameAndDelete) {
  auto up = [&](const std::string& name, const std::string& query = "") {
    return Call("POST", "/api/fileUploadAndDownload/upload" + query, Multipart({}, name, "content of " + name),
                "multipart/form-data; boundary=BND");
  };
  auto a = up("logo.tar.gz");
  EXPECT_EQ(a["msg"], "上传成功");
  // The reply carries the record as built, not the inserted copy, so its ID is 0.
  EXPECT_EQ(a["data"]["file"]["ID"], 0);
  // The tag is the text after the last dot: "logo.tar.gz" gives "gz", and "README", which has no
  // dot, gives the whole name.
  EXPECT_EQ(a["data"]["file"]["tag"], "gz");
  EXPECT_EQ(a["data"]["file"]["name"], "logo.tar.gz");
  std::string key = a["data"]["file"]["key"];
  EXPECT_EQ(a["data"]["file"]["url"], "uploads/file/" + key);
  EXPECT_TRUE(fs::exists("uploads/file/" + key));
  EXPECT_EQ(up("README")["data"]["file"]["tag"], "README");
  // Neither of these two uploads is saved: the list below counts only logo.tar.gz and README.
  EXPECT_EQ(up("x.png", "?noSave=1")["msg"], "上传成功");
  EXPECT_EQ(up("y.png", "?noSave=")["msg"], "上传成功");
  // With no file part, the upload is refused.
  EXPECT_EQ(Call("POST", "/api/fileUploadAndDownload/upload", Multipart({{"a", "b"}}, "", ""),
                 "multipart/form-data; boundary=BND")["msg"],
            "接收文件失败");

  // Page 0 still returns both rows: the offset 10 × (0 − 1) = −10 is not positive, so nothing is
  // skipped.
  auto list = Call("POST", "/api/fileUploadAndDownload/getFileList", R"({"page":0,"pageSize":10})");
  EXPECT_EQ(list["data"]["total"], 2);
  ASSERT_EQ(list["data"]["list"].size(), 2u);
  // A page size of 0 still counts the total but reads no rows.
  auto zero = Call("POST", "/api/fileUploadAndDownload/getFileList", R"({"page":1,"pageSize":0})");
  EXPECT_EQ(zero["data"]["total"], 2);
  EXPECT_TRUE(zero["data"]["list"].empty());
  // The keyword becomes LIKE '%tar%', which only logo.tar.gz matches.
  auto kw = Call("POST", "/api/fileUploadAndDownload/getFileList", R"({"page":1,"pageSize":10,"keyword":"tar"})");
  ASSERT_EQ(kw["data"]["list"].size(), 1u);
  uint64_t id = kw["data"]["list"][0]["ID"];

  EXPECT_EQ(Call("POST", "/api/fileUploadAndDownload/editFileName",
                 nlohmann::json{{"ID", id}, {"name", "renamed.gz"}}.dump())["msg"],
            "编辑成功");
  // The list is ordered by updated_at descending. The rename set updated_at to now, so with a page
  // size of 1 the renamed row comes first.
  auto top = Call("POST", "/api/fileUploadAndDownload/getFileList", R"({"page":1,"pageSize":1})");
  EXPECT_EQ(top["data"]["list"][0]["name"], "renamed.gz");
  // EditFileName's First finds no row for ID 999, so the edit fails.
  EXPECT_EQ(Call("POST", "/api/fileUploadAndDownload/editFileName", R"({"ID":999,"name":"n"})")["msg"], "编辑失败");

  auto del = [&](uint64_t i) {
    return Call("POST", "/api/fileUploadAndDownload/deleteFile", nlohmann::json{{"ID", i}}.dump())["msg"];
  };
  EXPECT_EQ(del(id), "删除成功");
  // The stored file goes first, then the row, deleted Unscoped, so even an Unscoped count finds
  // nothing.
  EXPECT_FALSE(fs::exists("uploads/file/" + key));
  EXPECT_EQ(*db_.Model<ExaFileUploadAndDownload>().Unscoped().Where("id = ?", id).Count(), 0);
  // FindFile no longer finds the ID, so a second delete fails.
  EXPECT_EQ(del(id), "删除失败");

  // A record whose stored file cannot be removed stays.
  ExaFileUploadAndDownload ghost;
  ghost.Name = "ghost.png";
  // The key points at the database file outside the storage folder. Storage refuses to remove it,
  // so DeleteFile returns before deleting the row.
  ghost.Key = "../t.db";
  ASSERT_TRUE(db_.Create(ghost).ok());
  EXPECT_EQ(del(ghost.Model.ID), "删除失败");
  EXPECT_TRUE(fs::exists("t.db"));
  EXPECT_EQ(*db_.Model<ExaFileUploadAndDownload>().Where("id = ?", ghost.Model.ID).Count(), 1);
}

// Customers get their owner from the caller, not the body. The list is filtered by the data
// authorities of the caller's role and attaches each customer's user.
TEST_F(FilesTest, CustomersAreOwnedByTheCallerAndListedByDataAuthority) {
  for (uint64_t role : {888, 8881, 9528}) {
    SysAuthority a;
    a.AuthorityId = role;
    a.AuthorityName = "r" + std::to_string(role);
    ASSERT_TRUE(db_.Create(a).ok());
  }
  SysAuthority caller_role;
  caller_role.AuthorityId = 888;
  // Role 888 sees the data of roles 888 and 8881; role 9528 gets no data authorities.
  ASSERT_TRUE(orm::ReplaceMany2Many(db_, caller_role, "DataAuthorityId", {orm::Value(uint64_t{888}), orm::Value(uint64_t{8881})}).ok());
  for (uint64_t uid : {1, 2, 3}) {
    SysUser u;
    u.Username = "u" + std::to_string(uid);
    ASSERT_TRUE(db_.Create(u).ok());
  }

  auto create = [&](uint64_t user, uint64_t role, const std::string& name) {
    // The body's owner IDs of 77 are not kept: reading ID 1 below shows the caller's user and
    // role.
    caller_ = {user, role};
    return Call("POST", "/api/customer/customer",
                nlohmann::json{{"customerName", name}, {"customerPhoneData", "123"}, {"sysUserId", 77},
                               {"sysUserAuthorityID", 77}}.dump())["msg"];
  };
  EXPECT_EQ(create(1, 888, "mine"), "创建成功");
  EXPECT_EQ(create(2, 8881, "peer"), "创建成功");
  EXPECT_EQ(create(3, 9528, "other"), "创建成功");
  EXPECT_EQ(Call("POST", "/api/customer/customer", R"({"customerPhoneData":"1"})")["msg"], "CustomerName值不能为空");
  EXPECT_EQ(Call("POST", "/api/customer/customer", R"({"customerName":"n"})")["msg"], "CustomerPhoneData值不能为空");

  caller_ = {1, 888};
  // The total of 2 is mine (888) and peer (8881); other (9528) falls outside.
  auto list = Call("GET", "/api/customer/customerList?page=1&pageSize=10");
  EXPECT_EQ(list["msg"], "获取成功");
  EXPECT_EQ(list["data"]["total"], 2);
  ASSERT_EQ(list["data"]["list"].size(), 2u);
  std::set<std::string> names;
  for (const auto& c : list["data"]["list"]) names.insert(c["customerName"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"mine", "peer"}));
  for (const auto& c : list["data"]["list"])
    EXPECT_EQ(c["sysUser"]["userName"], c["customerName"] == "mine" ? "u1" : "u2") << c.dump();
  // Page 0 is refused by validation before the service runs.
  EXPECT_EQ(Call("GET", "/api/customer/customerList?page=0&pageSize=10")["msg"], "Page值不能为空");

  caller_ = {3, 9528};  // a role without data authorities sees nothing
  // Role 9528 has no data authorities, so the service returns an empty page without querying.
  EXPECT_EQ(Call("GET", "/api/customer/customerList?page=1&pageSize=10")["data"]["total"], 0);
  caller_ = {3, 4242};  // a role that does not exist
  auto gone = Call("GET", "/api/customer/customerList?page=1&pageSize=10");
  // GetAuthorityInfo does not find role 4242, and its not-found text follows the failure message.
  EXPECT_EQ(gone["msg"], "获取失败record not found");

  caller_ = {1, 888};
  auto got = Call("GET", "/api/customer/customer?ID=1");
  EXPECT_EQ(got["data"]["customer"]["sysUserId"], 1);
  EXPECT_EQ(got["data"]["customer"]["sysUserAuthorityID"], 888);
  EXPECT_EQ(Call("GET", "/api/customer/customer")["msg"], "ID值不能为空");

  // An update writes the owners from the body: left out, they become 0.
  EXPECT_EQ(Call("PUT", "/api/customer/customer", R"({"customerName":"n","customerPhoneData":"p"})")["msg"],
            "ID值不能为空");
  EXPECT_EQ(Call("PUT", "/api/customer/customer", R"({"ID":1,"customerName":"mine2","customerPhoneData":"9"})")["msg"],
            "更新成功");
  ExaCustomer c1;
  ASSERT_TRUE(db_.Model<ExaCustomer>().Where("id = ?", 1).First(c1).ok());
  EXPECT_EQ(c1.CustomerName, "mine2");
  // Owner IDs left out of the body are written as 0, so the row leaves role 888's list and the
  // total drops to 1.
  EXPECT_EQ(c1.SysUserAuthorityID, 0u);
  EXPECT_EQ(Call("GET", "/api/customer/customerList?page=1&pageSize=10")["data"]["total"], 1);

  EXPECT_EQ(Call("DELETE", "/api/customer/customer", R"({"ID":2})")["msg"], "删除成功");
  // Deleting an already-deleted ID still succeeds, since a delete of no rows is not an error.
  EXPECT_EQ(Call("DELETE", "/api/customer/customer", R"({"ID":2})")["msg"], "删除成功");
  EXPECT_EQ(Call("GET", "/api/customer/customer?ID=2")["msg"], "获取失败");
  // Saving a deleted ID brings the row back with the body's values.
  EXPECT_EQ(Call("PUT", "/api/customer/customer",
                 R"({"ID":2,"customerName":"back","customerPhoneData":"1","sysUserId":2,"sysUserAuthorityID":8881})")["msg"],
            "更新成功");
  // The revived row is live again, with the body's name.
  EXPECT_EQ(Call("GET", "/api/customer/customer?ID=2")["data"]["customer"]["customerName"], "back");
  // And an unknown ID is inserted under that ID.
  EXPECT_EQ(Call("PUT", "/api/customer/customer", R"({"ID":50,"customerName":"new","customerPhoneData":"1"})")["msg"],
            "更新成功");
  // The unknown ID 50 is inserted under that very ID.
  EXPECT_EQ(Call("GET", "/api/customer/customer?ID=50")["data"]["customer"]["customerName"], "new");
}

// Four threads send the first chunks at once. The lock in FindOrCreateFile makes them share one
// record, which then has four chunk rows.
TEST_F(FilesTest, ParallelFirstChunksShareOneRecord) {
  const std::string md5 = utils::MD5V("abcd");
  std::vector<std::thread> ts;
  std::vector<nlohmann::json> replies(4);
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&, i] { replies[i] = Chunk(md5, "p.bin", i, std::string(1, static_cast<char>('a' + i)), {}, "4"); });
  for (auto& t : ts) t.join();
  for (const auto& r : replies) EXPECT_EQ(r["msg"], "切片创建成功");
  EXPECT_EQ(*db_.Model<ExaFile>().Count(), 1);
  EXPECT_EQ(*db_.Model<ExaFileChunk>().Count(), 4);
}

// Merges never overwrite bytes that another finished record points at.
TEST_F(FilesTest, MergesKeepEveryRecordOnItsOwnBytes) {
  auto merge = [&](const std::string& md5, const std::string& name) {
    return Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5 + "&fileName=" + name);
  };
  auto finish = [&](const std::string& md5, const std::string& path) {
    return Call("POST", "/api/fileUploadAndDownload/removeChunk",
                nlohmann::json{{"FileMd5", md5}, {"FilePath", path}}.dump())["msg"];
  };
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Uploads content in two chunks under a name and merges it.
  auto upload = [&](const std::string& content, const std::string& name) {
    std::string md5 = utils::MD5V(content);
    size_t half = content.size() / 2;
    EXPECT_EQ(Chunk(md5, name, 0, content.substr(0, half))["msg"], "切片创建成功");
    EXPECT_EQ(Chunk(md5, name, 1, content.substr(half))["msg"], "切片创建成功");
    return merge(md5, name);
  };

  const std::string a = "first report", b = "second report", c = "third report";
  const std::string ma = utils::MD5V(a), mb = utils::MD5V(b), mc = utils::MD5V(c);
  auto ra = upload(a, "r.txt");
  EXPECT_EQ(ra["msg"], "文件创建成功");
  EXPECT_EQ(ra["data"]["filePath"], "./fileDir/r.txt");
  // Other content under the same name while the first is merged but not
  // finished yet: it gets a place of its own.
  auto rb = upload(b, "r.txt");
  EXPECT_EQ(rb["msg"], "文件创建成功");
  // The merged r.txt already exists, though unfinished, so content b goes to the folder named
  // after its digest.
  EXPECT_EQ(rb["data"]["filePath"], "./fileDir/" + mb + "/r.txt");
  EXPECT_EQ(finish(ma, "./fileDir/r.txt"), "缓存切片删除成功");
  EXPECT_EQ(finish(mb, rb["data"]["filePath"]), "缓存切片删除成功");
  EXPECT_EQ(read("fileDir/r.txt"), a);
  EXPECT_EQ(read("fileDir/" + mb + "/r.txt"), b);

  // Every finished record, and an instant upload of each content, points at
  // that content's bytes.
  std::vector<ExaFile> done;
  ASSERT_TRUE(db_.Model<ExaFile>().Where("is_finish = ?", true).Find(done).ok());
  ASSERT_EQ(done.size(), 2u);
  // Each finished record's file hashes to that record's digest.
  for (const auto& f : done) EXPECT_EQ(utils::MD5V(read(f.FilePath)), f.FileMd5) << f.FilePath;
  auto instant = Call("GET", "/api/fileUploadAndDownload/findFile?fileMd5=" + mb + "&fileName=copy.txt&chunkTotal=2");
  EXPECT_EQ(read(instant["data"]["file"]["FilePath"]), b);

  // A finished record keeps its name even when its file has gone from disk.
  fs::remove("fileDir/r.txt");
  // The finished record of a still claims ./fileDir/r.txt after its file is gone, so c goes to its
  // own folder and the shared path is not recreated.
  auto rc = upload(c, "r.txt");
  EXPECT_EQ(rc["data"]["filePath"], "./fileDir/" + mc + "/r.txt");
  EXPECT_FALSE(fs::exists("fileDir/r.txt"));
}

// A merge needs a chunk row for each chunk up to the record's total, and a record of the digest
// and name.
TEST_F(FilesTest, MergeNeedsTheRecordsChunksAndARecord) {
  const std::string md5 = utils::MD5V("abc");
  // Two of three chunks: refused, nothing written.
  EXPECT_EQ(Chunk(md5, "t.bin", 0, "a", {}, "3")["msg"], "切片创建成功");
  EXPECT_EQ(Chunk(md5, "t.bin", 1, "b", {}, "3")["msg"], "切片创建成功");
  auto short_merge =
      Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5 + "&fileName=t.bin");
  EXPECT_EQ(short_merge["code"], 7);
  EXPECT_EQ(short_merge["msg"], "文件创建失败");
  // A refused merge still reports the shared path.
  EXPECT_EQ(short_merge["data"]["filePath"], "./fileDir/t.bin");
  EXPECT_FALSE(fs::exists("fileDir/t.bin"));
  EXPECT_EQ(Chunk(md5, "t.bin", 2, "c", {}, "3")["msg"], "切片创建成功");
  EXPECT_EQ(Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5 + "&fileName=t.bin")["msg"],
            "文件创建成功");

  // Chunks that no upload record knows of are not merged.
  fs::create_directories("breakpointDir/beef");
  std::ofstream("breakpointDir/beef/x.bin_0") << "x";
  // No record of "beef" exists, so the merge fails and writes nothing.
  auto orphan = Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=beef&fileName=x.bin");
  EXPECT_EQ(orphan["msg"], "文件创建失败");
  EXPECT_FALSE(fs::exists("fileDir/x.bin"));
}

// The merge places a file only when the record's every chunk is stored and
// recorded, and the merged bytes are the announced file.
TEST_F(FilesTest, MergePlacesOnlyTheAnnouncedFileFromRecordedChunks) {
  auto merge = [&](const std::string& md5, const std::string& name) {
    return Call("POST", "/api/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + md5 + "&fileName=" + name);
  };
  // Chunks whose bytes are not the file the digest names.
  const std::string md5 = utils::MD5V("hello world");
  EXPECT_EQ(Chunk(md5, "w.txt", 0, "hello ")["msg"], "切片创建成功");
  // Each chunk matches its own digest, but the merged bytes do not match the file's digest, so the
  // merge is refused and fileDir stays empty.
  EXPECT_EQ(Chunk(md5, "w.txt", 1, "WORLD")["msg"], "切片创建成功");
  auto wrong = merge(md5, "w.txt");
  EXPECT_EQ(wrong["code"], 7);
  EXPECT_EQ(wrong["msg"], "文件创建失败");
  EXPECT_EQ(wrong["data"]["filePath"], "./fileDir/w.txt");
  EXPECT_FALSE(fs::exists("fileDir/w.txt"));
  EXPECT_TRUE(!fs::exists("fileDir") || fs::is_empty("fileDir"));
  // The right chunk sent again: the merge succeeds.
  EXPECT_EQ(Chunk(md5, "w.txt", 1, "world")["msg"], "切片创建成功");
  EXPECT_EQ(merge(md5, "w.txt")["msg"], "文件创建成功");

  // A chunk file that no chunk row records (put there by hand, or left by
  // a write whose row was never made) does not complete an upload.
  const std::string md5b = utils::MD5V("abcdef");
  EXPECT_EQ(Chunk(md5b, "r.bin", 0, "abc")["msg"], "切片创建成功");
  fs::create_directories("breakpointDir/" + md5b);
  // This file has no chunk row, so MergeFile finds chunk 1 missing and refuses the merge.
  std::ofstream("breakpointDir/" + md5b + "/r.bin_1") << "def";
  EXPECT_EQ(merge(md5b, "r.bin")["msg"], "文件创建失败");
  EXPECT_FALSE(fs::exists("fileDir/r.bin"));
  EXPECT_EQ(Chunk(md5b, "r.bin", 1, "def")["msg"], "切片创建成功");
  EXPECT_EQ(merge(md5b, "r.bin")["msg"], "文件创建成功");
}
