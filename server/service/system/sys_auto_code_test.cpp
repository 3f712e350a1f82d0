/*
 * Tests the code generator: rendering the entity templates into fenced previews, building an
 * archive or moving the outputs into a source tree with its registration edits and a history row,
 * rolling that back, creating API rows and packages, and listing the tables and columns of each
 * database kind. GenTest gives every test a fresh working directory with fixture templates, config
 * paths that point at root_, a SQLite main database, and hooks that only record the source edits
 * asked of them. GenTreeTest swaps in the real edits on a scratch source tree and compares byte
 * snapshots taken before and after. The MySQL and PostgreSQL tests run only when the environment
 * names test servers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "model/system/records.h"
#include "model/system/request/sys_initdb.h"
#include "api/v1/system/sys_auto_code.h"
#include "core/typed/route.h"
#include "utils/verify.h"
#include "core/http/context.h"
#include "service/system/sys_auto_code.h"
#include "service/system/sys_auto_code_history.h"
#include "utils/ast/ast.h"
#include "utils/ast/go_source.h"
#include "utils/orm/connect.h"
#include "utils/orm/db.h"
#include "utils/record/json.h"
#include "utils/time.h"
#include "utils/zip.h"

namespace kvz::system {
namespace {

namespace fs = std::filesystem;
namespace sys = model::system;

// Text-mode read of a whole file; an absent file reads as empty.
std::string ReadFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first, so a test can write a file at any depth.
void WriteFile(const std::string& p, const std::string& text) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p) << text;
}

// ORM logging is silenced, so test output shows only the checks.
orm::Options Quiet() {
  orm::Options o;
  o.log.level = orm::LogLevel::Silent;
  return o;
}

// One recorded hook call: the hook's name and its string arguments in the order received.
struct Call {
  std::string name;
  std::vector<std::string> args;
};

// A workspace: the fixture templates below resource/, a source root, a
// SQLite main database, and hooks that record the source edits.
class GenTest : public ::testing::Test {
 protected:
  // mkdtemp makes a unique folder and the process moves into it, so the relative paths the
  // generator uses (the template root, its work tree autocode_template, kAutoCodeZip) land there.
  void SetUp() override {
    old_cwd_ = fs::current_path();
    char tmpl[] = "/tmp/gen_test_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
    fs::create_directories("resource");
    fs::copy(std::string(KVZ_FIXTURES_DIR) + "/autocode/small", "resource/autocode_template",
             fs::copy_options::recursive);
    root_ = dir_ + "/root";
    // Server paths sit below Root plus Server and %s takes the package: SApi "api/v1/%s" with
    // package shop puts Book.go at root_/server/api/v1/shop/Book.go, while web outputs go below
    // the entity's PackageName, as in view/book/.
    global::ChangeConfig([&](config::Server& s) {
      auto& a = s.AutoCode;
      a.Root = root_;
      a.Server = "server";
      a.SApi = "api/v1/%s";
      a.SRouter = "router/%s";
      a.SService = "service/%s";
      a.SModel = "model/%s";
      a.SRequest = "model/%s/request";
      a.SInitialize = "initialize";
      a.Web = "web/src";
      a.WApi = "api";
      a.WForm = "view";
      a.WTable = "view";
      s.System.DbType = "sqlite";
    });
    // The three tables the generator writes to are migrated into a fresh SQLite file inside the
    // workspace.
    auto db = orm::OpenDsn(orm::Kind::Sqlite, dir_ + "/main.db", Quiet());
    ASSERT_TRUE(db.ok()) << db.error().text();
    ASSERT_TRUE((db->AutoMigrate<sys::SysApi, sys::SysAutoCodeHistory, sys::SysAutoCode>().ok()));
    global::SetDB(*db);
    // A copy of the hooks is kept before they are replaced, for TearDown to put back.
    saved_hooks_ = AutoCodeHooksApp();
    auto& h = AutoCodeHooksApp();
    // Each recording hook returns Ok, so generation goes on as if the edit had succeeded while no
    // source file changes.
    h.ImportForAutoEnter = [this](const std::string& p, const std::string& g, const std::string& f) {
      calls_.push_back({"ImportForAutoEnter", {p, g, f}});
      return Ok();
    };
    h.ImportReference = [this](const std::string& p, const std::string& i, const std::string& s, const std::string& pk,
                               const std::string& g) {
      calls_.push_back({"ImportReference", {p, i, s, pk, g}});
      return Ok();
    };
    h.AddRegisterTablesAst = [this](const std::string& p, const std::string& f, const std::string& pk,
                                    const std::string& d, const std::string& m) {
      calls_.push_back({"AddRegisterTablesAst", {p, f, pk, d, m}});
      return Ok();
    };
    h.AddRouterCode = [this](const std::string& p, const std::string& f, const std::string& pk, const std::string& m) {
      calls_.push_back({"AddRouterCode", {p, f, pk, m}});
      return Ok();
    };
    h.RollBackAst = [this](const std::string& pk, const std::string& m) {
      calls_.push_back({"RollBackAst", {pk, m}});
      return Ok();
    };
    h.DeleteApisByIds = [this](const kvz::request::IdsReq& ids) {
      std::vector<std::string> a;
      for (auto id : ids.Ids) a.push_back(std::to_string(id));
      calls_.push_back({"DeleteApisByIds", a});
      return Ok();
    };
  }
  // Hooks and database handle go back first; the working directory returns before dir_ is removed.
  void TearDown() override {
    AutoCodeHooksApp() = saved_hooks_;
    global::SetDB(orm::DB());
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // PackageName carries blanks to show the trimming getNeedList does. The second field is a copy
  // of the first, so it shares FieldJson "title" and DictType "genre", which the preview checks
  // rely on.
  static AutoCodeStruct Book() {
    AutoCodeStruct a;
    a.StructName = "Book";
    a.TableName = "books";
    a.PackageName = " book ";
    a.HumpPackageName = "Book";
    a.Abbreviation = "book";
    a.Description = "图书";
    a.Package = "shop";
    sys::Field title;
    title.FieldName = "Title";
    title.FieldType = "string";
    title.FieldJson = "title";
    title.Require = true;
    title.DictType = "genre";
    sys::Field at = title;
    at.FieldName = "At";
    at.FieldType = "time.Time";
    at.Require = false;
    a.Fields = {title, at};
    return a;
  }

  // Keeps the order in which the hook was called.
  std::vector<Call> Calls(const std::string& name) const {
    std::vector<Call> out;
    for (const auto& c : calls_)
      if (c.name == name) out.push_back(c);
    return out;
  }

  fs::path old_cwd_;
  std::string dir_, root_;
  AutoCodeHooks saved_hooks_;
  std::vector<Call> calls_;
};

TEST_F(GenTest, PreviewRendersFencedTextsByKeyAndRemovesTheWorkTree) {
  // Keys come out sorted, one per fixture template; Go outputs are fenced as go and Vue ones as
  // vue, and the work tree is removed after a successful preview.
  auto m = AutoCodeServiceApp.PreviewTemp(Book());
  ASSERT_TRUE(m.ok()) << m.error().text();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"server-api", "server-model", "web-api", "web-form", "web-table"}));
  EXPECT_EQ(m->at("server-api"),
            "```go\n\npackage shop\n\ntype BookApi struct{}\n// Title string required\n// At time.Time\n\n\n```");
  // A time.Time field renders as a pointer in the model, and the timer text appears with it.
  EXPECT_NE(m->at("server-model").find("At *time.Time `json:\"title\"`"), std::string::npos);
  EXPECT_NE(m->at("server-model").find("// timer"), std::string::npos);
  EXPECT_EQ(m->at("web-table"), "```vue\n\n<template>genre;</template>\n\n\n```");
  EXPECT_FALSE(fs::exists("autocode_template"));
}

// The project's own templates give eight outputs.
TEST_F(GenTest, ShippedTemplatesRenderEveryOutput) {
  fs::remove_all("resource/autocode_template");
  fs::copy(std::string(KVZ_SOURCE_DIR) + "/server/resource/autocode_template", "resource/autocode_template",
           fs::copy_options::recursive);
  auto a = Book();
  a.NeedSort = true;
  a.Fields[0].FieldSearchType = "LIKE";
  a.Fields[1].FieldSearchType = "=";
  auto m = AutoCodeServiceApp.PreviewTemp(a);
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->size(), 8u);
  EXPECT_NE(m->at("server-router").find("bookRouter.POST(\"createBook\", bookApi.CreateBook)"), std::string::npos);
  EXPECT_NE(m->at("web-table").find("{{ formatDate(scope.row.CreatedAt) }}"), std::string::npos);
  EXPECT_NE(m->at("server-model").find("At *time.Time"), std::string::npos);
  // Every server file is well-formed source, which the registration edits
  // that follow a generation insist on.
  for (const auto& [key, fenced] : *m) {
    // Only server outputs are Go; the opening fence "```go\n\n" (7 characters) and the closing
    // "\n\n```" (5) are cut away before parsing.
    if (key.rfind("server-", 0) != 0) continue;
    std::string text = fenced.substr(std::string("```go\n\n").size());
    text.resize(text.size() - std::string("\n\n```").size());
    auto f = ast::GoFile::Parse(text);
    ASSERT_TRUE(f.ok()) << key;
    auto st = ast::CheckSyntax(*f);
    EXPECT_TRUE(st.ok()) << key << ": " << st.error().text();
  }
}

// What would keep a generated Go file from building that a syntax check
// cannot see: a package it qualifies without importing, an import it never
// uses, and a query condition whose placeholders and bound values differ
// in number. (No Go toolchain runs here; the file's tokens are enough for
// the shapes the templates write.)
std::vector<std::string> BuildFaults(const ast::GoFile& f) {
  std::vector<std::string> faults;
  const auto& t = f.Tokens();
  // True only for an index inside the token list that holds an identifier, so lookbehind and
  // lookahead need no bounds checks of their own.
  auto ident = [&](size_t i) { return i < t.size() && t[i].kind == ast::TokKind::Ident; };
  // Each import is keyed by the name the file uses for it and starts unused.
  std::map<std::string, bool> imports;  // name -> used
  for (const auto& d : f.Imports())
    for (const auto& sp : d.specs) {
      // An alias token before the path is the name; otherwise the path's last element, so
      // "server/global" gives global. Blank imports are left out, since nothing refers to them.
      std::string name = sp.first_tok != sp.path_tok ? std::string(f.Tok(sp.first_tok).text)
                                                     : sp.path.substr(sp.path.rfind('/') + 1);
      if (name != "_") imports[name] = false;
    }
  // Names the file declares: `a, b :=`, `var a`, and the names of
  // receivers, parameters and results.
  std::set<std::string> declared;
  // Declarations are collected so that qualified uses of locals, such as db.Where or s.x, are not
  // taken for packages.
  for (size_t i = 0; i < t.size(); ++i) {
    // Walks back over "a, b :=": with tokens a , b := and := at 3, b at 2 is taken, the comma at 1
    // moves j to 1, a at 0 is taken, and j below 3 ends the walk.
    if (f.IsOp(i, ":=")) {
      for (size_t j = i; j >= 1 && ident(j - 1);) {
        declared.insert(std::string(t[j - 1].text));
        if (j >= 3 && f.IsOp(j - 2, ",")) j -= 2;
        else break;
      }
    } else if (t[i].kind == ast::TokKind::Keyword && t[i].text == "var" && ident(i + 1)) {
      declared.insert(std::string(t[i + 1].text));
    } else if (t[i].kind == ast::TokKind::Keyword && t[i].text == "func") {
      for (size_t k = i + 1; k < t.size() && !f.IsOp(k, "{"); ++k) {
        if (!f.IsOp(k, "(")) continue;
        size_t close = f.Match(k), first = k + 1;
        for (size_t j = k + 1; j <= close; ++j) {
          bool end = j == close || f.IsOp(j, ",");
          if (f.IsOp(j, "(") || f.IsOp(j, "[") || f.IsOp(j, "{")) { j = f.Match(j); continue; }
          if (!end) continue;
          if (j > first + 1 && ident(first)) declared.insert(std::string(t[first].text));
          first = j + 1;
        }
        k = close;
      }
    }
  }
  // A qualifier is an identifier followed by "." and another identifier, not itself after a ".",
  // so in global.DB.Where only global counts. An imported one is marked used, a declared one
  // skipped, and any other is a fault, such as time.Time with no time import.
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (!ident(i) || !f.IsOp(i + 1, ".") || !ident(i + 2) || (i > 0 && f.IsOp(i - 1, "."))) continue;
    std::string q(t[i].text);
    if (auto it = imports.find(q); it != imports.end()) it->second = true;
    else if (!declared.count(q)) faults.push_back(q + "." + std::string(t[i + 2].text) + " without an import of " + q);
  }
  for (const auto& [name, used] : imports)
    if (!used) faults.push_back("import " + name + " is not used");
  // In each call, the first argument that is a lone string literal holding "?" is the condition,
  // and the arguments after it must number as many as its marks: Where("a BETWEEN ?", 1, 2) has
  // one mark and two values, so it is a fault.
  for (size_t paren : f.CallsIn(0, t.size() - 1)) {
    auto args = f.Args(paren);
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k].first != args[k].last || f.Tok(args[k].first).kind != ast::TokKind::String) continue;
      auto text = f.Tok(args[k].first).text;
      size_t marks = static_cast<size_t>(std::count(text.begin(), text.end(), '?'));
      if (marks == 0) continue;
      if (args.size() - k - 1 != marks)
        faults.push_back(std::string(text) + " binds " + std::to_string(args.size() - k - 1) + " values");
      // Only the first such literal of a call is checked.
      break;
    }
  }
  return faults;
}

TEST_F(GenTest, ShippedTemplatesRenderCodeThatBuilds) {
  fs::remove_all("resource/autocode_template");
  fs::copy(std::string(KVZ_SOURCE_DIR) + "/server/resource/autocode_template", "resource/autocode_template",
           fs::copy_options::recursive);
  auto field = [](std::string name, std::string type, std::string search) {
    sys::Field f;
    f.FieldName = name;
    f.FieldType = type;
    f.FieldJson = name;
    f.ColumnName = name;
    f.FieldSearchType = search;
    return f;
  };
  // Without a time field, and with every search type; then with one.
  auto plain = Book();
  // plain has no time field and one field per search type; timed has a time field searched by
  // BETWEEN plus file and picture fields.
  plain.Fields = {field("Title", "string", "LIKE")};
  const char* types[] = {"=", "<>", "!=", ">", ">=", "<", "<=", "BETWEEN", "NOT BETWEEN"};
  int n = 0;
  // Fields are named F0 to F8 in the order of types, so BETWEEN is F7 and NOT BETWEEN is F8, as
  // the service checks below expect.
  for (const char* st : types) plain.Fields.push_back(field("F" + std::to_string(n++), "int", st));
  auto timed = Book();
  timed.NeedSort = true;
  timed.Fields = {field("At", "time.Time", "BETWEEN"), field("Tags", "file", ""), field("Cover", "picture", "")};
  for (bool with_time : {false, true}) {
    const AutoCodeStruct& a = with_time ? timed : plain;
    auto m = AutoCodeServiceApp.PreviewTemp(a);
    ASSERT_TRUE(m.ok()) << m.error().text();
    for (const auto& [key, fenced] : *m) {
      if (key.rfind("server-", 0) != 0) continue;
      std::string text = fenced.substr(std::string("```go\n\n").size());
      text.resize(text.size() - std::string("\n\n```").size());
      auto f = ast::GoFile::Parse(text);
      ASSERT_TRUE(f.ok()) << key;
      auto st = ast::CheckSyntax(*f);
      EXPECT_TRUE(st.ok()) << key << ": " << st.error().text();
      auto faults = BuildFaults(*f);
      EXPECT_TRUE(faults.empty()) << a.Fields[0].FieldName << " " << key << ": " << ::testing::PrintToString(faults)
                                  << "\n" << text;
    }
    // Without a time field the model must not import time, and each BETWEEN condition binds two
    // values, Start and End.
    if (!with_time) {
      EXPECT_EQ(m->at("server-model").find("\"time\""), std::string::npos);
      EXPECT_NE(m->at("server-service").find("db.Where(\"F7 BETWEEN ? AND ?\", info.StartF7, info.EndF7)"),
                std::string::npos);
      EXPECT_NE(m->at("server-service").find("db.Where(\"F8 NOT BETWEEN ? AND ?\", info.StartF8, info.EndF8)"),
                std::string::npos);
    }
  }
  // The check itself sees both faults the templates once had.
  auto bad = ast::GoFile::Parse(
      "package p\n\nimport \"server/global\"\n\nvar At *time.Time\n\n"
      "func F() { global.DB.Where(\"a BETWEEN ?\", 1, 2) }\n");
  ASSERT_TRUE(bad.ok());
  // Faults come in the order found: the unimported qualifier first, then the condition binding 2
  // values to one mark; the import of server/global counts as used through global.DB.
  EXPECT_EQ(BuildFaults(*bad), (std::vector<std::string>{"time.Time without an import of time",
                                                          "\"a BETWEEN ?\" binds 2 values"}));
}

TEST_F(GenTest, RequestNamesThatAreNotOnePathComponentAreRefusedBeforeWriting) {
  // Each name is refused on preview as PackageName and on a moving creation as Package, before the
  // work tree or root_ is made.
  for (auto bad : {"../x", "a/b", "a\\b", "..", "."}) {
    auto a = Book();
    a.PackageName = bad;
    EXPECT_FALSE(AutoCodeServiceApp.PreviewTemp(a).ok()) << bad;
    a = Book();
    a.Package = bad;
    a.AutoMoveFile = true;
    EXPECT_FALSE(AutoCodeServiceApp.CreateTemp(a, {}).ok()) << bad;
  }
  EXPECT_FALSE(fs::exists("autocode_template"));
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(GenTest, TemplateFailureLeavesTheWorkTreeAndReportsTheField) {
  // A failed render keeps the work tree, unlike a success, and its error names the missing field.
  WriteFile("resource/autocode_template/server/bad.go.tpl", "{{.Nope}}");
  auto m = AutoCodeServiceApp.PreviewTemp(Book());
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().text().find("can't evaluate field Nope"), std::string::npos);
  EXPECT_TRUE(fs::exists("autocode_template"));
}

TEST_F(GenTest, OutputNamingAndTemplateOrder) {
  WriteFile("resource/autocode_template/web/x.tar.gz.tpl", "x");
  WriteFile("resource/autocode_template/top.go.tpl", "x");
  WriteFile("resource/autocode_template/server/noext.tpl", "x");
  auto a = Book();
  std::vector<tplData> jobs;
  std::vector<std::string> paths, dirs;
  // getNeedList fills jobs and paths in step, one entry per template, and trims PackageName.
  ASSERT_TRUE(AutoCodeServiceApp.getNeedList(a, jobs, paths, dirs).ok());
  EXPECT_EQ(a.PackageName, "book");  // trimmed
  // Server outputs take StructName as their base (Book.go) and web outputs PackageName (book.js),
  // keeping all after the first dot, so x.tar.gz.tpl gives book.tar.gz. The top-level top.go.tpl
  // and server/noext.tpl get empty paths, as jobs 3 and 4 confirm.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "autocode_template/readme.txt", "autocode_template/server/book/api/Book.go",
                       "autocode_template/server/book/model/Book.go", "", "", "autocode_template/web/book/api/book.js",
                       "autocode_template/web/book/form/book.vue", "autocode_template/web/book/table/book.vue",
                       "autocode_template/web/book/x/book.tar.gz"}));
  EXPECT_EQ(jobs[3].locationPath, "resource/autocode_template/server/noext.tpl");
  EXPECT_EQ(jobs[4].locationPath, "resource/autocode_template/top.go.tpl");
}

TEST_F(GenTest, PretreatmentAndDerivedFlags) {
  struct { const char* in; const char* out; } hump[] = {
      {"test", "test_"}, {"latest", "latest_"}, {"Test", "Test"}, {"Contest", "Contest_"}, {"tst", "tst"}};
  // A HumpPackageName ending in lower-case "test" gains "_", as "latest" and "Contest" show, while
  // "Test" and "tst" stay; the Abbreviation "func" gains "_" too.
  for (auto h : hump) {
    AutoCodeStruct a;
    a.HumpPackageName = h.in;
    a.Abbreviation = "func";
    a.Pretreatment();
    EXPECT_EQ(a.HumpPackageName, h.out);
    EXPECT_EQ(a.Abbreviation, "func_");
  }
  auto a = Book();
  // A third field of type "pictures" is added, and its DictType repeats "genre".
  a.Fields.push_back(a.Fields[0]);
  a.Fields.back().FieldType = "pictures";
  // SetDerivedFlags sets each flag from the field types and Require, and lists dict types once
  // each: three fields of "genre" give one entry.
  autocode::SetDerivedFlags(a);
  EXPECT_EQ(a.DictTypes, (std::vector<std::string>{"genre"}));
  EXPECT_TRUE(a.HasTimer && a.NeedValid && a.HasPic && a.NeedJSON);
  EXPECT_FALSE(a.HasFile || a.HasRichText || a.NeedSort);
  // HasTimer reaches the marshalled JSON; NeedValid and DictTypes do not.
  std::string json = record::Marshal(a);
  EXPECT_NE(json.find("\"HasTimer\":true"), std::string::npos);
  EXPECT_EQ(json.find("NeedValid"), std::string::npos);
  EXPECT_EQ(json.find("DictTypes"), std::string::npos);
}

TEST_F(GenTest, ArchiveHoldsEveryOutputAndNoHistoryWithoutFlags) {
  // With neither AutoMoveFile nor AutoCreateApiToSql set, CreateTemp only builds kAutoCodeZip,
  // holding every output under autocode_template/, and removes the work tree.
  auto st = AutoCodeServiceApp.CreateTemp(Book(), {});
  ASSERT_TRUE(st.ok()) << st.error().text();
  ASSERT_TRUE(fs::exists(kAutoCodeZip));
  EXPECT_FALSE(fs::exists("autocode_template"));
  auto out = utils::Unzip(kAutoCodeZip, dir_ + "/unz");
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(ReadFile(dir_ + "/unz/autocode_template/readme.txt"), "generated Book\n");
  EXPECT_EQ(ReadFile(dir_ + "/unz/autocode_template/web/book/api/book.js"),
            "export const createBook = '/book/createBook'\n");
  EXPECT_TRUE(fs::exists(dir_ + "/unz/autocode_template/server/book/model/Book.go"));
  EXPECT_EQ(*global::KVZ_DB().Model<sys::SysAutoCodeHistory>().Count(), 0);
}

TEST_F(GenTest, ApiRowsOnlyForMissingPairsAndHistoryWithIds) {
  auto a = Book();
  a.AutoCreateApiToSql = true;
  a.TableName = "";
  // Six API rows are made for the entity in id order: the third is the DELETE of
  // /book/deleteBookByIds, and each row's group is the Description.
  auto ids = AutoCodeServiceApp.AutoCreateApi(a);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  ASSERT_EQ(ids->size(), 6u);
  std::vector<sys::SysApi> apis;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysApi>().Order("id").Find(apis).ok());
  EXPECT_EQ(apis[2].Path, "/book/deleteBookByIds");
  EXPECT_EQ(apis[2].Method, "DELETE");
  EXPECT_EQ(apis[5].Description, "获取图书列表");
  EXPECT_EQ(apis[0].ApiGroup, "图书");
  // Every path and method pair now exists, so a second call adds none and returns an empty list.
  auto again = AutoCodeServiceApp.AutoCreateApi(a);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());

  // Passing the ids records a history row: ApiIDs ends each id with ";", TableName holds "Book"
  // though the request's is empty, the path and injection fields stay empty with nothing moved,
  // and RequestMeta holds the request JSON with the trimmed packageName.
  ASSERT_TRUE(AutoCodeServiceApp.CreateTemp(a, *ids).ok());
  sys::SysAutoCodeHistory h;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().First(h).ok());
  EXPECT_EQ(h.ApiIDs, "1;2;3;4;5;6;");
  EXPECT_EQ(h.TableName, "Book");
  EXPECT_EQ(h.AutoCodePath, "");
  EXPECT_EQ(h.InjectionMeta, "");
  EXPECT_EQ(h.StructCNName, "图书");
  EXPECT_NE(h.RequestMeta.find("\"packageName\":\"book\""), std::string::npos);
}

TEST_F(GenTest, AutoMovePlacesRegistersRecordsAndRefusesRepeats) {
  auto a = Book();
  a.AutoMoveFile = true;
  a.BusinessDB = "my-db";
  // A successful move comes back as an error that IsErrAutoMove recognizes.
  auto st = AutoCodeServiceApp.CreateTemp(a, {});
  ASSERT_FALSE(st.ok());
  ASSERT_TRUE(IsErrAutoMove(st.error())) << st.error().text();
  const std::string s = root_ + "/server/";
  const std::string w = root_ + "/web/src/";
  for (auto p : {s + "api/v1/shop/Book.go", s + "model/shop/Book.go", w + "api/book.js", w + "view/book/bookForm.vue",
                 w + "view/book/book.vue"})
    EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists("autocode_template"));
  // The readme output has no target in the tree and is not moved.
  EXPECT_FALSE(fs::exists(root_ + "/readme.txt"));

  auto tables = Calls("AddRegisterTablesAst");
  ASSERT_EQ(tables.size(), 1u);
  // BusinessDB "my-db" reaches the table registration as "myDb".
  EXPECT_EQ(tables[0].args,
            (std::vector<std::string>{s + "initialize/gorm.go", "RegisterTables", "shop", "myDb", "Book"}));
  auto routes = Calls("AddRouterCode");
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].args, (std::vector<std::string>{s + "initialize/router.go", "Routers", "shop", "Book"}));
  auto enters = Calls("ImportForAutoEnter");
  // Three enter files are registered, in the order api, router, service.
  ASSERT_EQ(enters.size(), 3u);
  EXPECT_EQ(enters[1].args, (std::vector<std::string>{s + "router/shop/enter.go", "RouterGroup", "BookRouter"}));

  sys::SysAutoCodeHistory h;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().First(h).ok());
  EXPECT_EQ(h.BusinessDB, "my-db");
  // AutoCodePath lists each moved file followed by ";", and InjectionMeta holds file@struct@member
  // entries in the same form.
  EXPECT_EQ(h.AutoCodePath, s + "api/v1/shop/Book.go;" + s + "model/shop/Book.go;" + w + "api/book.js;" + w +
                                "view/book/bookForm.vue;" + w + "view/book/book.vue;");
  EXPECT_EQ(h.InjectionMeta, s + "api/v1/shop/enter.go@ApiGroup@BookApi;" + s +
                                 "router/shop/enter.go@RouterGroup@BookRouter;" + s +
                                 "service/shop/enter.go@ServiceGroup@BookService;");

  // The history row of the same database, struct and package makes a second generation fail with
  // the fixed repeat text.
  auto again = AutoCodeServiceApp.CreateTemp(a, {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "重复创建");

  // Another entity whose target already exists: nothing moves.
  a.BusinessDB = "";
  fs::remove(s + "model/shop/Book.go");
  auto clash = AutoCodeServiceApp.CreateTemp(a, {});
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().text(), "目标文件已存在:" + s + "api/v1/shop/Book.go\n");
  EXPECT_FALSE(fs::exists(s + "model/shop/Book.go"));
}

TEST_F(GenTest, RollBackMovesFilesToTheBinClearsMembersAndMarksTheRow) {
  auto a = Book();
  a.AutoMoveFile = true;
  a.AutoCreateApiToSql = true;
  auto ids = AutoCodeServiceApp.AutoCreateApi(a);
  ASSERT_TRUE(ids.ok());
  const std::string s = root_ + "/server/";
  // The recording hooks add no member, so the enter file is written with BookApi already in it;
  // the rollback's removal of that member is then visible.
  WriteFile(s + "api/v1/shop/enter.go", "package shop\n\ntype ApiGroup struct {\n\tBookApi\n}\n");
  ASSERT_TRUE(IsErrAutoMove(AutoCodeServiceApp.CreateTemp(a, *ids).error()));
  // The books table exists so that DeleteTable has one to drop.
  ASSERT_TRUE(global::KVZ_DB().Exec("CREATE TABLE books (id integer)").ok());

  sys::SysAutoCodeHistory h;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().First(h).ok());
  model::system::request::RollBack req;
  req.ID = static_cast<int64_t>(h.Model.ID);
  req.DeleteTable = true;
  auto st = AutoCodeHistoryServiceApp.RollBack(req);
  ASSERT_TRUE(st.ok()) << st.error().text();

  // Removed files go under root_/rm_file/<today as YYYYMMDD>/: server/api/v1/shop/Book.go lands at
  // v1/shop/Book.go there, and the web form at view/book/bookForm.vue.
  std::string date = Time::Now().Format("%Y%m%d");
  EXPECT_FALSE(fs::exists(s + "api/v1/shop/Book.go"));
  EXPECT_TRUE(fs::exists(root_ + "/rm_file/" + date + "/v1/shop/Book.go"));
  EXPECT_TRUE(fs::exists(root_ + "/rm_file/" + date + "/view/book/bookForm.vue"));
  EXPECT_EQ(ReadFile(s + "api/v1/shop/enter.go"), "package shop\n\ntype ApiGroup struct {\n}\n");
  // The API ids read from the history row go to DeleteApisByIds, and RollBackAst gets the package
  // and the struct.
  auto del = Calls("DeleteApisByIds");
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(del[0].args, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  ASSERT_EQ(Calls("RollBackAst").size(), 1u);
  EXPECT_EQ(Calls("RollBackAst")[0].args, (std::vector<std::string>{"shop", "Book"}));
  EXPECT_FALSE(*global::KVZ_DB().HasTable("books"));
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().First(h).ok());
  // Flag 1 marks the row rolled back, so Repeat no longer matches it.
  EXPECT_EQ(h.Flag, 1);
  EXPECT_FALSE(AutoCodeHistoryServiceApp.Repeat("", "Book", "shop"));

  // A second generation of the same files rolled back the same day keeps
  // both copies in the bin.
  ASSERT_TRUE(IsErrAutoMove(AutoCodeServiceApp.CreateTemp(a, {}).error()));
  sys::SysAutoCodeHistory h2;
  // "flag = 0" picks the new row rather than the one rolled back.
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().Where("flag = 0").First(h2).ok());
  req.ID = static_cast<int64_t>(h2.Model.ID);
  req.DeleteTable = false;
  ASSERT_TRUE(AutoCodeHistoryServiceApp.RollBack(req).ok());
  int copies = 0;
  for (const auto& e : fs::directory_iterator(root_ + "/rm_file/" + date + "/v1/shop"))
    if (e.path().filename().string().rfind("Book.go", 0) == 0) ++copies;
  // Both copies in the bin have names that begin with Book.go.
  EXPECT_EQ(copies, 2);
}

TEST_F(GenTest, HistoryMetaListAndDelete) {
  auto a = Book();
  a.AutoCreateApiToSql = true;
  // AutoCreateApiToSql alone, without moving, still writes one history row per generation, two
  // here.
  ASSERT_TRUE(AutoCodeServiceApp.CreateTemp(a, {}).ok());
  ASSERT_TRUE(AutoCodeServiceApp.CreateTemp(a, {}).ok());
  std::vector<model::system::response::AutoCodeHistory> list;
  int64_t total = 0;
  kvz::request::PageInfo page;
  page.Page = 1;
  page.PageSize = 1;
  // Page 1 of size 1 returns one row while total counts both.
  ASSERT_TRUE(AutoCodeHistoryServiceApp.GetList(page, list, total).ok());
  EXPECT_EQ(total, 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].StructName, "Book");
  kvz::request::GetById id;
  id.ID = static_cast<int64_t>(list[0].ID);
  // First returns the row's request JSON.
  auto meta = AutoCodeHistoryServiceApp.First(id);
  ASSERT_TRUE(meta.ok());
  EXPECT_NE(meta->find("\"structName\":\"Book\""), std::string::npos);
  ASSERT_TRUE(AutoCodeHistoryServiceApp.Delete(id).ok());
  EXPECT_FALSE(AutoCodeHistoryServiceApp.First(id).ok());
  ASSERT_TRUE(AutoCodeHistoryServiceApp.GetList(page, list, total).ok());
  EXPECT_EQ(total, 1);
  // Deleting an id that has no row still succeeds.
  id.ID = 999;
  EXPECT_TRUE(AutoCodeHistoryServiceApp.Delete(id).ok());
}

TEST(ReadApiIds, LastPieceAlwaysDropped) {
  // ReadApiIds splits at ";" and drops the last piece, so "7" gives nothing and "7;" gives 7; a
  // piece that is not a number fails, including the empty first piece of ";".
  struct { const char* in; std::vector<int64_t> want; bool ok; } cases[] = {
      {"", {}, true}, {"7;", {7}, true}, {"7", {}, true}, {"12;13;", {12, 13}, true}, {"1;x;", {}, false},
      {";", {}, false}};
  for (const auto& c : cases) {
    auto r = ReadApiIds(c.in);
    EXPECT_EQ(r.ok(), c.ok) << c.in;
    if (r.ok()) {
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
}

TEST_F(GenTest, PackagesCreateListDeleteAndRefusals) {
  sys::SysAutoCode pkg;
  pkg.PackageName = "shop";
  pkg.Label = "商店";
  // Creating a package writes empty group structs into its service, router and api enter files and
  // asks for three references in the top-level enter files.
  ASSERT_TRUE(AutoCodeServiceApp.CreateAutoCode(pkg).ok());
  const std::string s = root_ + "/server/";
  EXPECT_EQ(ReadFile(s + "service/shop/enter.go"), "package shop\n\n\ntype ServiceGroup struct {\n}\n\n");
  EXPECT_EQ(ReadFile(s + "router/shop/enter.go"), "package shop\n\ntype RouterGroup struct {\n}\n");
  EXPECT_EQ(ReadFile(s + "api/v1/shop/enter.go"), "package shop\n\ntype ApiGroup struct {\n}\n");
  auto refs = Calls("ImportReference");
  ASSERT_EQ(refs.size(), 3u);
  // Each reference names the top file, the import path, the member name and the package's group
  // struct; the router's member is the capitalized name "Shop".
  EXPECT_EQ(refs[0].args,
            (std::vector<std::string>{s + "service/enter.go", "server/service/shop", "ShopServiceGroup", "shop", "ServiceGroup"}));
  EXPECT_EQ(refs[1].args, (std::vector<std::string>{s + "router/enter.go", "server/router/shop", "Shop", "shop", "RouterGroup"}));
  EXPECT_EQ(refs[2].args,
            (std::vector<std::string>{s + "api/v1/enter.go", "server/api/v1/shop", "ShopApiGroup", "shop", "ApiGroup"}));

  // The same name again and each reserved name fail with fixed texts; "../x" fails without making
  // a folder.
  EXPECT_EQ(AutoCodeServiceApp.CreateAutoCode(pkg).error().text(), "存在相同PackageName");
  for (auto bad : {"system", "example", "autocode"}) {
    sys::SysAutoCode p;
    p.PackageName = bad;
    EXPECT_EQ(AutoCodeServiceApp.CreateAutoCode(p).error().text(), "不能使用已保留的package name");
  }
  sys::SysAutoCode escape;
  escape.PackageName = "../x";
  EXPECT_FALSE(AutoCodeServiceApp.CreateAutoCode(escape).ok());
  EXPECT_FALSE(fs::exists(root_ + "/server/x"));
  sys::SysAutoCode upper;
  upper.PackageName = "System";
  // The reserved check is case-sensitive, so "System" is accepted.
  EXPECT_TRUE(AutoCodeServiceApp.CreateAutoCode(upper).ok());

  auto list = AutoCodeServiceApp.GetPackage();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  // Deleting removes only the row: the files stay and the name can be created again.
  ASSERT_TRUE(AutoCodeServiceApp.DelPackage((*list)[0]).ok());
  EXPECT_EQ(AutoCodeServiceApp.GetPackage()->size(), 1u);
  EXPECT_TRUE(fs::exists(s + "service/shop/enter.go"));  // files stay
  EXPECT_TRUE(AutoCodeServiceApp.CreateAutoCode(pkg).ok());  // a deleted name is free again
}

TEST_F(GenTest, SqliteDiscoveryQuotesTheTableName) {
  auto db = global::KVZ_DB();
  // The doubled quote makes the table name we"ird, so discovery must quote it to list its columns.
  ASSERT_TRUE(db.Exec("CREATE TABLE \"we\"\"ird\" (id integer, name varchar(20))").ok());
  // With DbType sqlite and no alias the SQLite discovery is chosen, and it lists one database,
  // "main".
  const Database& d = AutoCodeServiceApp.Database("");
  ASSERT_EQ(&d, &AutoCodeSqlite());
  auto dbs = d.GetDB("");
  ASSERT_TRUE(dbs.ok()) << dbs.error().text();
  ASSERT_EQ(dbs->size(), 1u);
  EXPECT_EQ((*dbs)[0].Database, "main");
  auto tables = d.GetTables("", "");
  ASSERT_TRUE(tables.ok());
  bool found = false;
  for (const auto& t : *tables) found = found || t.TableName == "we\"ird";
  EXPECT_TRUE(found);
  auto cols = d.GetColumn("", "we\"ird", "");
  ASSERT_TRUE(cols.ok()) << cols.error().text();
  ASSERT_EQ(cols->size(), 2u);
  EXPECT_EQ((*cols)[1].ColumnName, "name");
  // The declared type comes back whole, as varchar(20).
  EXPECT_EQ((*cols)[1].DataType, "varchar(20)");
  // An unknown database name answers the fixed "db no init" text.
  EXPECT_EQ(d.GetTables("nope", "").error().text(), "db no init");
}

TEST_F(GenTest, DatabaseChoiceByTypeAndAlias) {
  global::ChangeConfig([](config::Server& s) {
    s.System.DbType = "mssql";
    config::SpecializedDB e;
    e.AliasName = "o";
    e.Type = "oracle";
    s.DBList = {e};
  });
  // DbType mssql gives the MySQL discovery here, an alias takes its own type from DBList, and an
  // unknown alias falls back to the main type.
  EXPECT_EQ(&AutoCodeServiceApp.Database(""), &AutoCodeMysql());
  EXPECT_EQ(&AutoCodeServiceApp.Database("o"), &AutoCodeOracle());
  EXPECT_EQ(&AutoCodeServiceApp.Database("missing"), &AutoCodeMysql());
  global::ChangeConfig([](config::Server& s) { s.System.DbType = "pgsql"; s.DBList.clear(); });
  EXPECT_EQ(&AutoCodeServiceApp.Database(""), &AutoCodePgsql());
}

// An unset variable reads as empty.
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// With KVZ_REQUIRE_SERVERS=1 a test whose server is not configured fails instead of being skipped.
bool RequireServers() { return Env("KVZ_REQUIRE_SERVERS") == "1"; }

TEST_F(GenTest, MysqlDiscoveryOnTheTestServer) {
  if (Env("KVZ_TEST_MYSQL_HOST").empty()) {
    if (RequireServers()) FAIL() << "KVZ_TEST_MYSQL_HOST not set";
    GTEST_SKIP() << "test servers not configured (scripts/test-servers.sh start)";
  }
  std::string dsn = Env("KVZ_TEST_MYSQL_DSN");
  auto db = orm::OpenDsn(orm::Kind::Mysql, dsn, Quiet());
  ASSERT_TRUE(db.ok()) << db.error().text();
  // The table name holds a single quote, so each discovery query must carry it as one value; the
  // column comment checks that comments are read too.
  ASSERT_TRUE(db->Exec("DROP TABLE IF EXISTS `gen'q`").ok());
  ASSERT_TRUE(db->Exec("CREATE TABLE `gen'q` (id bigint, name varchar(33) COMMENT '名字')").ok());
  global::SetDB(*db);
  const Database& d = AutoCodeMysql();
  auto dbs = d.GetDB("");
  ASSERT_TRUE(dbs.ok()) << dbs.error().text();
  bool has = false;
  for (const auto& x : *dbs) has = has || x.Database == Env("KVZ_TEST_MYSQL_DB");
  EXPECT_TRUE(has);
  auto tables = d.GetTables("", Env("KVZ_TEST_MYSQL_DB"));
  ASSERT_TRUE(tables.ok()) << tables.error().text();
  has = false;
  for (const auto& x : *tables) has = has || x.TableName == "gen'q";
  EXPECT_TRUE(has);
  auto cols = d.GetColumn("", "gen'q", Env("KVZ_TEST_MYSQL_DB"));
  ASSERT_TRUE(cols.ok()) << cols.error().text();
  ASSERT_EQ(cols->size(), 2u);
  EXPECT_EQ((*cols)[1].ColumnName, "name");
  // MySQL splits the column type into DataType "varchar" and DataTypeLong "33".
  EXPECT_EQ((*cols)[1].DataType, "varchar");
  EXPECT_EQ((*cols)[1].DataTypeLong, "33");
  EXPECT_EQ((*cols)[1].ColumnComment, "名字");
  // The SQL Server and Oracle listings are sent unchanged and fail here.
  EXPECT_FALSE(AutoCodeMssql().GetDB("").ok());
  ASSERT_TRUE(db->Exec("DROP TABLE `gen'q`").ok());
}

TEST_F(GenTest, PgsqlDiscoveryOnTheTestServer) {
  if (Env("KVZ_TEST_PG_HOST").empty()) {
    if (RequireServers()) FAIL() << "KVZ_TEST_PG_HOST not set";
    GTEST_SKIP() << "test servers not configured (scripts/test-servers.sh start)";
  }
  std::string dbname = Env("KVZ_TEST_PG_DB");
  std::string text = Env("KVZ_TEST_PG_DSN");
  auto db = orm::OpenDsn(orm::Kind::Postgres, text, Quiet());
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_TRUE(db->Exec("DROP TABLE IF EXISTS \"gen'q\"").ok());
  ASSERT_TRUE(db->Exec("CREATE TABLE \"gen'q\" (id bigint, name varchar(33))").ok());
  ASSERT_TRUE(db->Exec("COMMENT ON COLUMN \"gen'q\".name IS '名字'").ok());
  global::SetDB(*db);
  // The pgsql section exactly as the first-run set-up writes it, whose
  // connection options hold a server setting ("TimeZone") besides the
  // connection keywords.
  kvz::request::InitDB init;
  init.DBType = "pgsql";
  init.Host = Env("KVZ_TEST_PG_HOST");
  init.Port = Env("KVZ_TEST_PG_PORT");
  init.UserName = Env("KVZ_TEST_PG_USER");
  init.Password = Env("KVZ_TEST_PG_PASSWORD");
  init.DBName = dbname;
  const config::Pgsql section = init.ToPgsqlConfig();
  ASSERT_NE(section.Config.find("TimeZone="), std::string::npos);
  global::ChangeConfig([&](config::Server& s) {
    s.System.DbType = "pgsql";
    s.Pgsql = section;
  });
  // The listings below run with the config's pgsql section, now the one built from the set-up
  // request.
  const Database& d = AutoCodePgsql();
  auto dbs = d.GetDB("");
  ASSERT_TRUE(dbs.ok()) << dbs.error().text();
  bool has = false;
  for (const auto& x : *dbs) has = has || x.Database == dbname;
  EXPECT_TRUE(has);
  auto tables = d.GetTables("", dbname);
  ASSERT_TRUE(tables.ok()) << tables.error().text();
  has = false;
  for (const auto& x : *tables) has = has || x.TableName == "gen'q";
  EXPECT_TRUE(has);
  auto cols = d.GetColumn("", "gen'q", dbname);
  ASSERT_TRUE(cols.ok()) << cols.error().text();
  ASSERT_EQ(cols->size(), 2u);
  EXPECT_EQ((*cols)[1].ColumnName, "name");
  EXPECT_EQ((*cols)[1].DataType, "varchar");
  EXPECT_EQ((*cols)[1].DataTypeLong, "33");
  EXPECT_EQ((*cols)[1].ColumnComment, "名字");
  // A database name holding a quote stays one value of the connection text.
  auto bad = d.GetTables("", "x' host='evil");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("[pgsql] 连接 数据库(x' host='evil)的表失败!", 0), 0u);
  ASSERT_TRUE(db->Exec("DROP TABLE \"gen'q\"").ok());
}

}  // namespace
}  // namespace kvz::system

namespace kvz::system {
namespace {

// Every file below dir with its bytes (the database file aside, whose pages
// the ORM may touch on a read).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Maps each path to its bytes and a missing folder to an empty map, so two snapshots compare
  // equal only when every file and its contents match.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() == ".db") continue;
    out[e.path().string()] = ReadFile(e.path().string());
  }
  return out;
}

// A scratch source tree as package creation leaves it for "shop", with the
// top-level registration files of a real tree, and the real source edits.
class GenTreeTest : public GenTest {
 protected:
  // The registration files come from the AST fixtures, and the three package enter files hold the
  // exact texts CreateAutoCode writes for shop; the real source edits replace the recorders, while
  // DeleteApisByIds stays a recorder.
  void SetUp() override {
    GenTest::SetUp();
    const std::string s = root_ + "/server/";
    const std::string fx = std::string(KVZ_FIXTURES_DIR) + "/ast/";
    WriteFile(s + "initialize/gorm.go", ReadFile(fx + "gorm.go"));
    WriteFile(s + "initialize/router.go", ReadFile(fx + "router.go"));
    WriteFile(s + "service/enter.go", ReadFile(fx + "enter_service.go"));
    WriteFile(s + "api/v1/shop/enter.go", "package shop\n\ntype ApiGroup struct {\n}\n");
    WriteFile(s + "router/shop/enter.go", "package shop\n\ntype RouterGroup struct {\n}\n");
    WriteFile(s + "service/shop/enter.go", "package shop\n\n\ntype ServiceGroup struct {\n}\n\n");
    auto& h = AutoCodeHooksApp();
    h.ImportForAutoEnter = ast::ImportForAutoEnter;
    h.ImportReference = ast::ImportReference;
    h.AddRegisterTablesAst = ast::AddRegisterTablesAst;
    h.AddRouterCode = ast::AddRouterCode;
    h.RollBackAst = ast::RollBackAst;
  }
  // Counts rows by raw SQL and answers -1 when the query fails or returns no row, so a missing
  // table never reads as 0.
  int64_t Rows(const char* table) {
    auto r = global::KVZ_DB().Raw(std::string("SELECT COUNT(*) AS n FROM ") + table, {});
    return r.ok() && !r->empty() ? std::stoll(r->front().values[0].value_or("0")) : -1;
  }
};

TEST_F(GenTreeTest, NamesThatCannotBecomeSourceChangeNoFile) {
  using Mutate = std::function<void(AutoCodeStruct&)>;
  // Each case breaks one name or text the generator places into Go source or SQL.
  const std::pair<const char*, Mutate> cases[] = {
      {"struct with a dash", [](AutoCodeStruct& a) { a.StructName = "My-Book"; }},
      {"struct keyword", [](AutoCodeStruct& a) { a.StructName = "type"; }},
      {"struct digit first", [](AutoCodeStruct& a) { a.StructName = "1Book"; }},
      {"package of blanks", [](AutoCodeStruct& a) { a.Package = "   "; }},
      {"package keyword", [](AutoCodeStruct& a) { a.Package = "func"; }},
      {"packageName with a blank", [](AutoCodeStruct& a) { a.PackageName = "bo ok"; }},
      {"humpPackageName", [](AutoCodeStruct& a) { a.HumpPackageName = "Bo-ok"; }},
      {"abbreviation", [](AutoCodeStruct& a) { a.Abbreviation = "bo.ok"; }},
      {"field name", [](AutoCodeStruct& a) { a.Fields[0].FieldName = "Ti-tle"; }},
      {"column name", [](AutoCodeStruct& a) { a.Fields[0].ColumnName = "title; DROP TABLE x"; }},
      {"field type", [](AutoCodeStruct& a) { a.Fields[0].FieldType = "int) {"; }},
      {"search type", [](AutoCodeStruct& a) { a.Fields[0].FieldSearchType = "= 1 OR 1=1 --"; }},
      {"business database", [](AutoCodeStruct& a) { a.BusinessDB = "my db"; }},
      {"description ending a literal", [](AutoCodeStruct& a) { a.Description = "图书\"x"; }},
      {"comment ending a tag", [](AutoCodeStruct& a) { a.Fields[0].Comment = "a`b"; }},
      {"json key with a line break", [](AutoCodeStruct& a) { a.Fields[0].FieldJson = "ti\ntle"; }},
  };
  const auto before = Snapshot(dir_);
  for (const auto& [what, mutate] : cases) {
    auto a = Book();
    mutate(a);
    a.Pretreatment();
    EXPECT_FALSE(AutoCodeServiceApp.PreviewTemp(a).ok()) << what;
    a.AutoMoveFile = true;
    a.AutoCreateApiToSql = true;
    // The same request is refused by CheckRequest alone and by CreateTemp with moving and API rows
    // asked for, and that refusal is not the auto-move success error.
    auto st = autocode::CheckRequest(a);
    EXPECT_FALSE(st.ok()) << what;
    auto gen = AutoCodeServiceApp.CreateTemp(a, {});
    EXPECT_TRUE(!gen.ok() && !IsErrAutoMove(gen.error())) << what;
    EXPECT_EQ(Snapshot(dir_), before) << what;
  }
  // Blank, dashed, keyword, blank-identifier and digit-first names are refused for a new package
  // too.
  for (const char* bad : {"   ", "my-pkg", "type", "_", "1x"}) {
    sys::SysAutoCode pkg;
    pkg.PackageName = bad;
    EXPECT_FALSE(AutoCodeServiceApp.CreateAutoCode(pkg).ok()) << bad;
    EXPECT_EQ(Snapshot(dir_), before) << bad;
  }
  // No refusal wrote a history or package row.
  EXPECT_EQ(Rows("sys_auto_code_histories"), 0);
  EXPECT_EQ(Rows("sys_auto_codes"), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/autocode_template"));
}

// Through the handlers: each route answers its own failure text, and the
// generation route refuses before it writes the entity's API rows.
TEST_F(GenTreeTest, RoutesRefuseNamesBeforeWriting) {
  // Each handler runs through its typed route, as the route table declares it.
  auto call = [](typed::Op op, const std::string& body) {
    http::Request r;
    r.method = "POST";
    r.body = body;
    // The context is heap-allocated and returned whole, so the caller can read both its body and
    // its response headers.
    auto c = std::make_unique<http::Context>(std::move(r));
    op.run(*c);
    return c;
  };
  static v1::system::AutoCodeApi api;
  using Gen = typed::LenientJson<sys::AutoCodeStruct, typed::Verify<&utils::AutoCodeVerify>>;
  using Pkg = typed::LenientJson<sys::SysAutoCode, typed::Verify<&utils::AutoPackageVerify>>;
  const auto before = Snapshot(dir_);
  const std::string bad =
      R"({"structName":"My-Book","packageName":"book","humpPackageName":"Book","abbreviation":"book",)"
      R"("package":"shop","autoMoveFile":true,"autoCreateApiToSql":true,"description":"图书",)"
      R"("fields":[{"fieldName":"Title","fieldType":"string","columnName":"title"}]})";
  // Preview answers its fixed failure text in the JSON body.
  auto preview = call(typed::Route<Gen>(&v1::system::AutoCodeApi::PreviewTemp, &api), bad);
  EXPECT_EQ(nlohmann::json::parse(preview->ResponseBody())["msg"], "预览失败");
  // The generation route answers through the success and msg headers, and msg names the failing
  // field, structName.
  auto gen = call(typed::Route<Gen>(&v1::system::AutoCodeApi::CreateTemp, &api), bad);
  EXPECT_EQ(gen->Resp().Header("success"), "false");
  EXPECT_NE(gen->Resp().Header("msg").find("structName"), std::string::npos) << gen->Resp().Header("msg");
  // No API rows were written, though the body asks for them.
  EXPECT_EQ(Rows("sys_apis"), 0);
  auto pkg = call(typed::Route<Pkg>(&v1::system::AutoCodeApi::CreatePackage, &api), R"({"packageName":"   ","label":"x"})");
  EXPECT_EQ(nlohmann::json::parse(pkg->ResponseBody())["msg"], "创建失败");
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_EQ(Rows("sys_auto_codes"), 0);

  // A registration file that is not well-formed source stops the
  // generation before anything is moved.
  const std::string gorm = root_ + "/server/initialize/gorm.go";
  WriteFile(gorm, "package initialize\n\nfunc RegisterTables() {\n\tdb.AutoMigrate(x-)\n}\n");
  const auto broken = Snapshot(dir_);
  auto a = Book();
  a.AutoMoveFile = true;
  auto st = AutoCodeServiceApp.CreateTemp(a, {});
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(IsErrAutoMove(st.error()));
  EXPECT_NE(st.error().text().find("gorm.go:line 4: syntax error"), std::string::npos) << st.error().text();
  EXPECT_EQ(Snapshot(dir_), broken);
  EXPECT_EQ(Rows("sys_auto_code_histories"), 0);
}

// Generation then rollback gives back every source file byte for byte; a
// file that cannot be put back makes the rollback fail and keeps the row.
TEST_F(GenTreeTest, RollbackRestoresTheTreeOrReportsFailure) {
  const std::string src = root_ + "/server";
  // Only the source tree is snapshotted, so the bin folder the rollback writes under root_ is not
  // compared.
  const auto before = Snapshot(src);
  auto a = Book();
  a.AutoMoveFile = true;
  ASSERT_TRUE(IsErrAutoMove(AutoCodeServiceApp.CreateTemp(a, {}).error()));
  const auto generated = Snapshot(src);
  // The real edits added the model to RegisterTables, the route to Routers and the member to the
  // api group.
  EXPECT_NE(generated.at(src + "/initialize/gorm.go").find("shop.Book{}"), std::string::npos);
  EXPECT_NE(generated.at(src + "/initialize/router.go").find("shopRouter.InitBookRouter(PrivateGroup)"),
            std::string::npos);
  EXPECT_NE(generated.at(src + "/api/v1/shop/enter.go").find("\tBookApi\n"), std::string::npos);

  sys::SysAutoCodeHistory h;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().First(h).ok());
  model::system::request::RollBack req;
  req.ID = static_cast<int64_t>(h.Model.ID);
  auto st = AutoCodeHistoryServiceApp.RollBack(req);
  ASSERT_TRUE(st.ok()) << st.error().text();
  // Rollback gives the source tree back byte for byte.
  EXPECT_EQ(Snapshot(src), before);

  // Generate again, then break the route assembly by hand.
  ASSERT_TRUE(IsErrAutoMove(AutoCodeServiceApp.CreateTemp(a, {}).error()));
  sys::SysAutoCodeHistory h2;
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().Where("flag = 0").First(h2).ok());
  const std::string router = src + "/initialize/router.go";
  std::string broken = ReadFile(router);
  // "func Routers()" is 14 characters; with "(-)" it becomes 15, the length used to put it back
  // below.
  broken.replace(broken.find("func Routers()"), 14, "func Routers(-)");
  WriteFile(router, broken);
  req.ID = static_cast<int64_t>(h2.Model.ID);
  st = AutoCodeHistoryServiceApp.RollBack(req);
  // Rollback fails naming router.go, leaves that file as it was, keeps Flag 0, and Repeat still
  // matches the row.
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("router.go"), std::string::npos) << st.error().text();
  EXPECT_EQ(ReadFile(router), broken);
  ASSERT_TRUE(global::KVZ_DB().Model<sys::SysAutoCodeHistory>().Where("id = ?", h2.Model.ID).First(h2).ok());
  EXPECT_EQ(h2.Flag, 0);
  EXPECT_TRUE(AutoCodeHistoryServiceApp.Repeat("", "Book", "shop"));

  // Once the file is mended, the same rollback finishes the work.
  broken.replace(broken.find("func Routers(-)"), 15, "func Routers()");
  WriteFile(router, broken);
  // Rerunning the same rollback once the file parses finishes it and restores the tree.
  st = AutoCodeHistoryServiceApp.RollBack(req);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(Snapshot(src), before);
}

}  // namespace
}  // namespace kvz::system
