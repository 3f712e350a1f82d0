// Plug-ins: scaffold from templates, install from an uploaded archive
// (through the handler's multipart reading), publish as one archive.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/v1/system/sys_auto_code_plug.h"
#include "core/typed/route.h"
#include "config/config.h"
#include "global/config.h"
#include "service/system/sys_auto_code_plug.h"
#include "utils/ast/go_source.h"

using namespace kvz;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Creates every missing parent folder first, so a test can drop a template or an installed file at
// any depth of the scratch tree; binary mode keeps the bytes exactly as given.
void Write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Reads the whole file as bytes; a file that is absent yields an empty string rather than an
// error, which is why later checks pair it with fs::exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An archive from (name, content) pairs; a name ending in "/" is a directory.
std::string MakeZip(const fs::path& at, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  // ZIP_TRUNCATE starts each archive empty even when the same path was used before, as the case
  // loop of InstallRefusesAnyFolderAlreadyInPlace does with pack.zip.
  zip_t* z = zip_open(at.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, content] : entries) {
    // A trailing slash marks a directory entry, which carries no content.
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads the source only when zip_close writes the archive, so the bytes go to a heap
      // buffer that outlives this loop; the last argument 1 hands that buffer to libzip to free.
      // The extra byte keeps the allocation non-empty for empty content.
      auto* buf = static_cast<char*>(malloc(content.size() + 1));
      memcpy(buf, content.data(), content.size());
      zip_file_add(z, name.c_str(), zip_source_buffer(z, buf, content.size(), 1), ZIP_FL_ENC_UTF_8);
    }
  }
  // The archive exists on disk only after zip_close, so the returned bytes are read back from the
  // file.
  zip_close(z);
  return Read(at);
}

// Each test runs in its own tree: root_ holds server/ and web/src/plugin/, and the process sits in
// root_/server, so the relative paths the service uses (the template root, the temporary unpack
// folder, a published archive) all fall inside it.
class PlugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // The process id keeps concurrent test processes apart; remove_all clears what an interrupted
    // earlier run left.
    root_ = fs::temp_directory_path() / ("kvz-plug-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "server");
    fs::create_directories(root_ / "web/src/plugin");
    fs::current_path(root_ / "server");
    // The config is swapped for a copy whose paths point at root_: the server tree is Root plus
    // Server, the web tree Root plus Web, and a plug-in folder is the server tree plus SPlug with
    // the lower-cased name, so "MyDemo" gives root_/server/plugin/mydemo.
    old_cfg_ = global::KVZ_CONFIG();
    auto cfg = std::make_shared<config::Server>(old_cfg_ ? *old_cfg_ : config::Server{});
    cfg->AutoCode.Root = root_.string();
    cfg->AutoCode.Server = "/server";
    cfg->AutoCode.Web = "/web/src";
    cfg->AutoCode.SPlug = "/plugin/%s";
    global::PublishConfig(cfg);
  }
  void TearDown() override {
    // The working directory returns before root_ is removed, so the process never sits in a
    // deleted folder; the earlier config is published back for the next test.
    fs::current_path(old_cwd_);
    global::PublishConfig(old_cfg_);
    fs::remove_all(root_);
  }
  // Builds the multipart body by hand: a plain field named "other" comes first, so the handler
  // must pick the file part by its name "plug", and the file name goes into the header unchanged,
  // which lets tests send names that climb out.
  json Upload(const std::string& filename, const std::string& content) {
    http::Request r;
    r.method = "POST";
    r.path = "/autoCode/installPlugin";
    r.headers.push_back({"Content-Type", "multipart/form-data; boundary=XyZ"});
    r.body = "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nv\r\n--XyZ\r\n"
             "Content-Disposition: form-data; name=\"plug\"; filename=\"" + filename +
             "\"\r\nContent-Type: application/zip\r\n\r\n" + content + "\r\n--XyZ--\r\n";
    http::Context c(std::move(r));
    v1::system::AutoCodePlugApi api;
    // Runs the handler through the same Form route the route table uses, so the test covers
    // reading the multipart body as well as the service.
    typed::Route<typed::Form<v1::system::PlugInstallForm>>(&v1::system::AutoCodePlugApi::InstallPlugin, &api).run(c);
    return json::parse(c.ResponseBody());
  }
  // Runs a handler through its typed route, as the route table declares it.
  template <class Kind, class H>
  json Call(H h, const std::string& body,
            const std::string& query = "") {
    // Kind chooses how the route decodes the request (a JSON body, a form, or query text); query
    // becomes the raw query string.
    http::Request r;
    r.method = "POST";
    r.body = body;
    r.raw_query = query;
    http::Context c(std::move(r));
    v1::system::AutoCodePlugApi api;
    typed::Route<Kind>(h, &api).run(c);
    return json::parse(c.ResponseBody());
  }
  // root_ is the scratch tree and old_cwd_ the directory to return to; old_cfg_ may be null when
  // no config was published, and TearDown publishes it back as it was.
  fs::path root_, old_cwd_;
  std::shared_ptr<const config::Server> old_cfg_;
};

}  // namespace

// CheckList drops every item whose key or type is empty: of three globals the one with an empty
// key goes, so index 1 now holds "c", and the only request item, with an empty type, goes too.
TEST(PlugHelpers, CheckListAndFilters) {
  model::system::AutoPlugReq r;
  r.Global = {{"a", "string", "A"}, {"", "int", "B"}, {"c", "int", "C"}};
  r.Request = {{"k", "", "d"}};
  r.CheckList();
  ASSERT_EQ(r.Global.size(), 2u);
  EXPECT_EQ(r.Global[1].Key, "c");
  EXPECT_TRUE(r.Request.empty());
  // filterFile drops paths holding a __MACOSX folder or a .DS_Store file and keeps the rest in
  // order.
  EXPECT_EQ(system::filterFile({"a/__MACOSX/b", "a/b", "x/.DS_Store"}), std::vector<std::string>{"a/b"});
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(system::IsPlugName(bad)) << bad;
  EXPECT_TRUE(system::IsPlugName("Demo"));
}

// Only files ending in .tpl are rendered, written without that suffix (api/enter.go.tpl gives
// api/enter.go); the readme without it yields no output named readme.
TEST_F(PlugTest, ScaffoldRendersTheTemplateTree) {
  Write("resource/plug_template/api/enter.go.tpl", "package api // {{.PlugName}} in {{.Snake}}\n");
  Write("resource/plug_template/main.go.tpl",
        "{{.RouterGroup}} {{.NeedModel}}{{range .Request}} {{.Key}}:{{.Type}}{{end}}{{if .Global}} G{{end}}\n");
  Write("resource/plug_template/model/info.go.tpl", "package model\n");
  Write("resource/plug_template/readme.txt", "not a template\n");
  // Scaffolding twice replaces the files completely.
  Write(root_ / "server/plugin/mydemo/main.go", std::string(500, 'x'));
  // The snake name is derived from plugName by lower-casing, so the "ignored" value sent is
  // replaced: "MyDemo" becomes "mydemo". CheckList removes the request item with an empty type and
  // the global with empty fields, so main.go lists only id:int and the Global branch writes
  // nothing.
  json r = Call<typed::Json<model::system::AutoPlugReq>>(&v1::system::AutoCodePlugApi::AutoPlug,
                R"({"plugName":"MyDemo","snake":"ignored","routerGroup":"demo","hasRequest":true,"needModel":false,
                    "request":[{"key":"id","type":"int","desc":"ID"},{"key":"x","type":"","desc":"dropped"}],
                    "global":[{"key":"","type":"","desc":""}]})");
  EXPECT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "操作成功");
  fs::path dir = root_ / "server/plugin/mydemo";
  EXPECT_EQ(Read(dir / "api/enter.go"), "package api // MyDemo in mydemo\n");
  EXPECT_EQ(Read(dir / "main.go"), "demo true id:int\n");
  EXPECT_EQ(Read(dir / "model/info.go"), "package model\n");
  EXPECT_FALSE(fs::exists(dir / "readme"));

  // Each name fails IsPlugName and answers code 7 before any folder is made; the check below shows
  // "../x" never reached outside the plugin folder.
  for (const char* bad : {R"({"plugName":"../x"})", R"({"plugName":".."})", R"({"plugName":""})"}) {
    EXPECT_EQ(Call<typed::Json<model::system::AutoPlugReq>>(&v1::system::AutoCodePlugApi::AutoPlug, bad)["code"], 7) << bad;
  }
  EXPECT_FALSE(fs::exists(root_ / "server/x"));
  // A failing template answers the fixed text.
  Write("resource/plug_template/zz.go.tpl", "{{.Missing.Deeper}\n");
  EXPECT_EQ(Call<typed::Json<model::system::AutoPlugReq>>(&v1::system::AutoCodePlugApi::AutoPlug, R"({"plugName":"d2"})")["msg"], "预览失败");
}

TEST_F(PlugTest, InstallCopiesBothPartsAndRefusesUnsafeArchives) {
  // The archive's top folder holds a server and a web part, plus a __MACOSX folder and a .DS_Store
  // file that filterFile removes before copying.
  std::string zip = MakeZip(root_ / "in.zip", {{"demo/", ""},
                                               {"demo/server/plugin/", ""},
                                               {"demo/server/plugin/demo/main.go", "package demo\n"},
                                               {"demo/web/plugin/", ""},
                                               {"demo/web/plugin/demo/index.vue", "<template/>\n"},
                                               {"__MACOSX/demo/web/plugin/", ""},
                                               {"demo/server/plugin/demo/.DS_Store", "junk"}});
  // The folders in the upload's file name play no part in where the plug-in lands.
  json r = Upload("some/dir/demo.zip", zip);
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "查询成功");
  // data holds one record per part, web first: code 3 for an installed web part and 1 for an
  // installed server part.
  EXPECT_EQ(r["data"][0]["code"], 3);
  EXPECT_EQ(r["data"][0]["msg"], "web插件安装成功");
  EXPECT_EQ(r["data"][1]["code"], 1);
  EXPECT_EQ(r["data"][1]["msg"], "server插件安装成功");
  EXPECT_EQ(Read(root_ / "server/plugin/demo/main.go"), "package demo\n");
  EXPECT_EQ(Read(root_ / "web/src/plugin/demo/index.vue"), "<template/>\n");
  EXPECT_FALSE(fs::exists(root_ / "server/plugin/demo/.DS_Store"));
  // The temporary unpack folder below the working directory is removed once the copy is done.
  EXPECT_FALSE(fs::exists(root_ / "server/kvz-plug-temp"));

  // The same plug-in again: refused before anything is copied.
  r = Upload("demo.zip", zip);
  // The web folder demo now exists, so the install stops at the web check and its text names the
  // web tree.
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["msg"], "/web/src已存在同名插件，请自行手动安装");

  // Only a server part: the web record says so.
  r = Upload("s.zip", MakeZip(root_ / "s.zip", {{"solo/server/plugin/", ""}, {"solo/server/plugin/solo/a.go", "a"}}));
  // With no web part the install still succeeds; the web record carries code -1 and its notice,
  // and the server part is copied.
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["data"][0]["code"], -1);
  EXPECT_EQ(r["data"][0]["msg"],
            "web端插件未成功安装，请按照文档自行解压安装，如果为纯后端插件请忽略此条提示");
  EXPECT_EQ(Read(root_ / "server/plugin/solo/a.go"), "a");

  // Entries that climb out, absolute names, no parts, no archive at all.
  struct Bad {
    // One failure text covers each case: an entry climbing out of the unpack folder, an archive
    // with no server or web part, bytes that are not an archive, and an upload file name that
    // climbs out.
    std::string name, content;
  } bad[] = {
      {"slip.zip", MakeZip(root_ / "slip.zip", {{"evil/server/plugin/", ""}, {"../../escaped.txt", "x"}})},
      {"files.zip", MakeZip(root_ / "files.zip", {{"a/b.txt", "x"}})},
      {"plain.zip", "this is not a zip archive"},
      {"../../up.zip", MakeZip(root_ / "up.zip", {{"x.txt", "x"}})},
  };
  for (const auto& b : bad) {
    r = Upload(b.name, b.content);
    EXPECT_EQ(r["code"], 7) << b.name;
    EXPECT_EQ(r["msg"], "非标准插件，请按照文档自动迁移使用") << b.name;
  }
  // Neither the climbing entry nor the climbing upload name left a file in or above the scratch
  // tree, and the server part listed beside the bad entry was not installed.
  EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root_ / "up.zip.copy"));
  EXPECT_FALSE(fs::exists(root_ / "server/plugin/evil"));

  // An absolute entry name stays inside the temporary directory.
  r = Upload("abs.zip", MakeZip(root_ / "abs.zip", {{"/tmp/kvz-abs-plug/server/plugin/", ""},
                                                    {"/tmp/kvz-abs-plug/server/plugin/kvz-abs-plug/x.go", "x"}}));
  // Only the absence of the absolute path is checked here; the answer itself is not.
  EXPECT_FALSE(fs::exists("/tmp/kvz-abs-plug"));

  // Not a multipart body.
  EXPECT_EQ(Call<typed::Form<v1::system::PlugInstallForm>>(&v1::system::AutoCodePlugApi::InstallPlugin, "x")["code"], 7);
}

TEST_F(PlugTest, PublishPacksBothPartsAndInstallsAgain) {
  Write(root_ / "web/src/plugin/pub/index.vue", "<v/>");
  Write(root_ / "web/src/plugin/pub/.hidden/inner.txt", "in");
  Write(root_ / "server/plugin/pub/main.go", "package pub\n");
  Write(root_ / "server/plugin/pub/api/a.go", "package api\n");
  // The name "PUB" is lower-cased for both folders; the archive is written as pub.zip in the
  // working directory, root_/server, and the answer carries its full path.
  json r = Call<typed::QueryText<v1::system::PlugPubQuery>>(&v1::system::AutoCodePlugApi::PubPlug, "", "plugName=PUB");
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "打包成功,文件路径为:" + (root_ / "server/pub.zip").string());

  int err = 0;
  // pub.zip is opened relative to the working directory, where PubPlug wrote it.
  zip_t* z = zip_open("pub.zip", ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    names.push_back(st.name);
    // Every entry is stored, not compressed.
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << st.name;
  }
  zip_close(z);
  // Entry names follow the layout "<name>/server/plugin" and "<name>/web/plugin": the two part
  // roots come first, then the web tree, then the server tree, with directories named without a
  // trailing slash; the hidden folder .hidden is kept.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "pub/server/plugin", "pub/web/plugin", "pub/web/plugin/pub",
                       "pub/web/plugin/pub/.hidden/inner.txt", "pub/web/plugin/pub/index.vue",
                       "pub/server/plugin/pub", "pub/server/plugin/pub/api", "pub/server/plugin/pub/api/a.go",
                       "pub/server/plugin/pub/main.go"}));

  // The published archive installs again (here into emptied trees).
  fs::remove_all(root_ / "web/src/plugin/pub");
  // Emptying both trees lets the published archive install again, which shows the layout PubPlug
  // writes is one InstallPlugin accepts.
  fs::remove_all(root_ / "server/plugin/pub");
  r = Upload("pub.zip", Read("pub.zip"));
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(Read(root_ / "server/plugin/pub/api/a.go"), "package api\n");
  EXPECT_EQ(Read(root_ / "web/src/plugin/pub/.hidden/inner.txt"), "in");

  // Each missing tree has its own text: with the web folder gone the web text, with the web folder
  // back and the server folder gone the server text; an empty name has its own text too.
  fs::remove_all(root_ / "web/src/plugin/pub");
  EXPECT_EQ(Call<typed::QueryText<v1::system::PlugPubQuery>>(&v1::system::AutoCodePlugApi::PubPlug, "", "plugName=pub")["msg"], "打包失败web路径不存在");
  Write(root_ / "web/src/plugin/pub/index.vue", "<v/>");
  fs::remove_all(root_ / "server/plugin/pub");
  EXPECT_EQ(Call<typed::QueryText<v1::system::PlugPubQuery>>(&v1::system::AutoCodePlugApi::PubPlug, "", "plugName=pub")["msg"], "打包失败server路径不存在");
  EXPECT_EQ(Call<typed::QueryText<v1::system::PlugPubQuery>>(&v1::system::AutoCodePlugApi::PubPlug, "", "plugName=")["msg"], "打包失败插件名称不能为空");
  // ".." and the decoded "a/b" fail IsPlugName and answer code 7.
  EXPECT_EQ(Call<typed::QueryText<v1::system::PlugPubQuery>>(&v1::system::AutoCodePlugApi::PubPlug, "", "plugName=..")["code"], 7);
  EXPECT_EQ(Call<typed::QueryText<v1::system::PlugPubQuery>>(&v1::system::AutoCodePlugApi::PubPlug, "", "plugName=a%2Fb")["code"], 7);
}

// The archive's top folder ("pack") is not the plug-in's folder ("demo"):
// an installed plug-in of that folder still stops the installation, and the
// check of both parts comes before either is copied.
TEST_F(PlugTest, InstallRefusesAnyFolderAlreadyInPlace) {
  // The top folder "pack" differs from the plug-in folder "demo", and the second web folder
  // demo-extra shows that every folder of a part is checked, not just one named after the archive.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"pack/", ""},
      {"pack/server/plugin/", ""},
      {"pack/server/plugin/demo/main.go", "package demo // new\n"},
      {"pack/web/plugin/", ""},
      {"pack/web/plugin/demo/index.vue", "<new/>\n"},
      {"pack/web/plugin/demo-extra/x.vue", "<x/>\n"}};
  struct Case {
    const char* installed;  // what the trees hold already
    const char* msg;
  } cases[] = {
      {"web/src/plugin/demo/index.vue", "/web/src已存在同名插件，请自行手动安装"},
      {"web/src/plugin/demo-extra", "/web/src已存在同名插件，请自行手动安装"},
      // Only the server part is in place: the web part is not copied either.
      {"server/plugin/demo/main.go", "/server已存在同名插件，请自行手动安装"},
  };
  for (const auto& c : cases) {
    // Both trees are reset for each case; the server tree's plugin folder stays absent unless the
    // case itself creates it.
    fs::remove_all(root_ / "web/src/plugin");
    fs::remove_all(root_ / "server/plugin");
    fs::create_directories(root_ / "web/src/plugin");
    // A case path with a dot names a file, written with "old"; one without names a folder, created
    // empty.
    if (std::string(c.installed).find('.') != std::string::npos) Write(root_ / c.installed, "old");
    else fs::create_directories(root_ / c.installed);
    json r = Upload("pack.zip", MakeZip(root_ / "pack.zip", entries));
    EXPECT_EQ(r["code"], 7) << c.installed << r.dump();
    EXPECT_EQ(r["msg"], c.msg) << c.installed;
    // Nothing of the archive was copied into either tree.
    EXPECT_FALSE(fs::exists(root_ / "web/src/plugin/demo/index.vue") &&
                 Read(root_ / "web/src/plugin/demo/index.vue") == "<new/>\n") << c.installed;
    EXPECT_FALSE(fs::exists(root_ / "web/src/plugin/demo-extra/x.vue")) << c.installed;
    EXPECT_FALSE(fs::exists(root_ / "server/plugin/demo/main.go") &&
                 Read(root_ / "server/plugin/demo/main.go") == "package demo // new\n") << c.installed;
    // An installed file the case wrote keeps its "old" bytes.
    if (fs::exists(root_ / c.installed) && !fs::is_directory(root_ / c.installed)) {
      EXPECT_EQ(Read(root_ / c.installed), "old");
    }
  }
  // With neither folder in place the same archive installs both parts.
  fs::remove_all(root_ / "web/src/plugin");
  fs::remove_all(root_ / "server/plugin");
  fs::create_directories(root_ / "web/src/plugin");
  json r = Upload("pack.zip", MakeZip(root_ / "pack.zip", entries));
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(Read(root_ / "web/src/plugin/demo-extra/x.vue"), "<x/>\n");
  EXPECT_EQ(Read(root_ / "server/plugin/demo/main.go"), "package demo // new\n");
}

// The template tree the project ships scaffolds a plug-in whose every file
// is well-formed source, in nested folders too.
TEST_F(PlugTest, ShippedTemplateTreeScaffoldsAWorkingSkeleton) {
  // The project's own template tree is copied into the working directory, where the service looks
  // for it.
  fs::create_directories("resource");
  fs::copy(std::string(KVZ_SOURCE_DIR) + "/server/resource/plug_template", "resource/plug_template",
           fs::copy_options::recursive);
  // The second case sends no global, request or response items, so its expected texts show a
  // service method that takes and returns nothing but err.
  struct Case {
    const char* body;
    std::vector<std::pair<std::string, std::string>> expect;  // file, text it holds
  } cases[] = {
      {R"({"plugName":"Demo","routerGroup":"demo","hasGlobal":true,"hasRequest":true,"hasResponse":true,
          "global":[{"key":"Secret","type":"string","desc":"密钥"}],
          "request":[{"key":"ID","type":"uint","desc":"编号"}],
          "response":[{"key":"Items","type":"[]string","desc":"结果"}]})",
       {{"main.go", "func CreateDemoPlug(cfg config.Demo) *DemoPlugin {"},
        {"main.go", "return \"demo\""},
        {"api/enter.go", "\tDemoApi\n"},
        {"api/api.go", "var plug request.DemoRequest"},
        {"router/enter.go", "\tDemoRouter\n"},
        {"router/router.go", "func (s *DemoRouter) InitDemoRouter(Router *gin.RouterGroup) {"},
        {"service/enter.go", "\tDemoService\n"},
        {"service/service.go", "PlugService(req request.DemoRequest) (res response.DemoResponse, err error)"},
        {"config/config.go", "\tSecret string `mapstructure:\"Secret\" json:\"Secret\" yaml:\"Secret\"` // 密钥"},
        {"global/global.go", "var GlobalConfig = new(config.Demo)"},
        {"model/request/request.go", "\tID uint `json:\"ID\" form:\"ID\"` // 编号"},
        {"model/response/response.go", "\tItems []string `json:\"Items\"` // 结果"}}},
      {R"({"plugName":"bare","routerGroup":"b"})",
       {{"main.go", "package bare\n"},
        {"service/service.go", "PlugService() (err error)"},
        {"api/api.go", "err := service.ServiceGroupApp.PlugService()"},
        {"model/request/request.go", "package request\n"},
        {"model/response/response.go", "package response\n"}}},
  };
  // Each case must yield exactly these eleven files, each parsing and passing the syntax check,
  // and each starting with a package clause.
  for (const auto& c : cases) {
    json r = Call<typed::Json<model::system::AutoPlugReq>>(&v1::system::AutoCodePlugApi::AutoPlug, c.body);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The folder name is plugName lower-cased, as the service derives it: "Demo" gives demo and
    // "bare" stays bare.
    std::string snake = json::parse(c.body)["plugName"].get<std::string>();
    for (char& ch : snake) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const fs::path dir = root_ / "server/plugin" / snake;
    std::vector<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"api/api.go", "api/enter.go", "config/config.go", "global/global.go",
                                               "main.go", "model/request/request.go", "model/response/response.go",
                                               "router/enter.go", "router/router.go", "service/enter.go",
                                               "service/service.go"}));
    for (const auto& f : files) {
      std::string text = Read(dir / f);
      auto parsed = ast::GoFile::Parse(text);
      ASSERT_TRUE(parsed.ok()) << f;
      auto st = ast::CheckSyntax(*parsed);
      EXPECT_TRUE(st.ok()) << snake << "/" << f << ": " << st.error().text() << "\n" << text;
      // A file's package is the last element of its folder, so model/request/request.go gives
      // request; only main.go, at the top, uses the plug-in's name.
      std::string pkg = f == "main.go" ? snake : fs::path(f).parent_path().filename().string();
      EXPECT_EQ(text.rfind("package " + pkg + "\n", 0), 0u) << f;
    }
    for (const auto& [f, want] : c.expect) EXPECT_NE(Read(dir / f).find(want), std::string::npos) << f << ": " << want;
  }
}

TEST_F(PlugTest, NamesThatCannotBecomeSourceAreRefusedBeforeWriting) {
  fs::create_directories("resource");
  fs::copy(std::string(KVZ_SOURCE_DIR) + "/server/resource/plug_template", "resource/plug_template",
           fs::copy_options::recursive);
  // Each body breaks one rule of CheckPlugSource: a name with a dash, a keyword or a leading
  // digit, a quote in the router group, a dash in an item key, a type that closes a parenthesis,
  // and a backtick in a description.
  const char* const bad[] = {
      R"({"plugName":"my-plug"})",
      R"({"plugName":"type"})",
      R"({"plugName":"1st"})",
      R"({"plugName":"ok","routerGroup":"a\"b"})",
      R"({"plugName":"ok","hasGlobal":true,"global":[{"key":"a-b","type":"string","desc":"d"}]})",
      R"({"plugName":"ok","hasRequest":true,"request":[{"key":"A","type":"int) {","desc":"d"}]})",
      R"({"plugName":"ok","hasResponse":true,"response":[{"key":"A","type":"int","desc":"x`y"}]})",
  };
  for (const char* b : bad) {
    json r = Call<typed::Json<model::system::AutoPlugReq>>(&v1::system::AutoCodePlugApi::AutoPlug, b);
    EXPECT_EQ(r["code"], 7) << b;
  }
  // No refused request made even the plugin folder.
  EXPECT_FALSE(fs::exists(root_ / "server/plugin"));
  // No template tree at all is a failure, not a success that wrote nothing.
  fs::remove_all("resource/plug_template");
  // With the template tree removed the answer is the fixed failure text, not a success that wrote
  // nothing.
  EXPECT_EQ(Call<typed::Json<model::system::AutoPlugReq>>(&v1::system::AutoCodePlugApi::AutoPlug, R"({"plugName":"ok"})")["msg"], "预览失败");
}

// Archive bombs: a small archive of a huge entry, of very many entries or of
// very deep names is refused while it is unpacked; the temporary tree goes
// and nothing reaches either source tree.
TEST_F(PlugTest, InstallRefusesArchivesPastTheUnpackBounds) {
  {
    // The bound on unpacked bytes is kPlugUnpackFactor times this body limit, here 4 x 65536 =
    // 262144 bytes.
    auto cfg = std::make_shared<config::Server>(*global::KVZ_CONFIG());
    cfg->System.UploadBodyLimit = 64 << 10;  // unpacked at most 4 x 64 KiB
    global::PublishConfig(cfg);
  }
  // Four MiB of zeros compresses below the 64 KiB upload limit, as checked below, yet unpacks far
  // past the 256 KiB bound.
  const std::string zeros(4 << 20, '\0');
  std::vector<std::pair<std::string, std::string>> many = {{"many/server/plugin/", ""}};
  // The loop runs for i = 0 to 4096, so the archive holds 4097 files plus one directory, two
  // entries past kPlugMaxEntries.
  for (uint64_t i = 0; i <= system::kPlugMaxEntries; ++i) many.push_back({"many/server/plugin/many/" + std::to_string(i), ""});
  // "deep/server/plugin/deep/" is four elements, the forty "d/" add forty and "x.go" one more: 45
  // path elements against kPlugMaxDepth of 32.
  std::string deep = "deep/server/plugin/deep/";
  for (int i = 0; i < 40; ++i) deep += "d/";
  struct Bomb {
    std::string name, content;
  } bombs[] = {
      {"size.zip", MakeZip(root_ / "size.zip", {{"size/server/plugin/", ""},
                                                {"size/web/plugin/size/index.vue", "<v/>"},
                                                {"size/server/plugin/size/big.bin", zeros}})},
      {"many.zip", MakeZip(root_ / "many.zip", many)},
      {"deep.zip", MakeZip(root_ / "deep.zip", {{"deep/server/plugin/", ""}, {deep + "x.go", "x"}})},
  };
  // The size bomb gets past the upload limit, so its refusal must come from the unpack bounds.
  EXPECT_LT(bombs[0].content.size(), 64u << 10);
  for (const auto& b : bombs) {
    json r = Upload(b.name, b.content);
    EXPECT_EQ(r["code"], 7) << b.name << " " << r.dump();
    // Each refusal carries the fixed limit text somewhere in its message, and the unpack folder is
    // gone afterwards.
    EXPECT_NE(r["msg"].get<std::string>().find("插件包超出限制"), std::string::npos) << b.name << " " << r.dump();
    EXPECT_FALSE(fs::exists(root_ / "server/kvz-plug-temp")) << b.name;
  }
  // The size bomb's web part was never copied, and no server part was made.
  EXPECT_TRUE(fs::is_empty(root_ / "web/src/plugin"));
  EXPECT_FALSE(fs::exists(root_ / "server/plugin"));

  // Within the bounds the same kind of archive installs.
  json ok = Upload("fine.zip", MakeZip(root_ / "fine.zip", {{"fine/server/plugin/", ""},
                                                          {"fine/server/plugin/fine/a.bin", std::string(100 << 10, '\0')}}));
  // 100 KiB unpacked is below the 256 KiB bound, so this archive installs in full.
  EXPECT_EQ(ok["code"], 0) << ok.dump();
  EXPECT_EQ(fs::file_size(root_ / "server/plugin/fine/a.bin"), 100u << 10);
}
