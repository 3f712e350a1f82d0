/*
 * Tests of the source edits in ast.h and of the helpers they rest on: the token-level parse of
 * GoFile, FindFunction and JoinPath. Each AstTest case gets a fresh directory under the system
 * temp directory and works on its own copy of a fixture, or on a small file it writes. Most checks
 * compare whole file contents: a forward edit, the same edit again (which must change nothing),
 * and the undo, which must give back the original bytes. Failure cases check that the call reports
 * an error and that the file is left as it was.
 */
#include "utils/ast/ast.h"

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/ast/go_source.h"
#include "utils/ast/path.h"

namespace fs = std::filesystem;
using namespace kvz::ast;

namespace {

// Binary mode keeps the bytes as they are on disk, so the comparisons below are byte for byte and
// line endings count.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binary and truncating, so the file holds exactly the test's string, with its "\n" line endings
// unchanged.
void Write(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

class AstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs and tests apart; remove_all first clears anything
    // left by an earlier run that did not reach TearDown.
    dir_ = fs::temp_directory_path() / ("ast_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A copy of a fixture in the test's own directory.
  std::string Fixture(const std::string& name) {
    fs::path dst = dir_ / name;
    // copy_file with default options throws if the destination exists, so each fixture name can be
    // copied only once per test.
    fs::copy_file(fs::path(KVZ_FIXTURES_DIR) / "ast" / name, dst);
    return dst.string();
  }
  fs::path dir_;
};

}  // namespace

// The four inputs are an unterminated string, an unclosed function body, an unclosed block comment
// and a mismatched bracket.
TEST(GoSourceTest, ParseFailuresAreReported) {
  for (const char* bad : {"package a\nvar s = \"open\n", "package a\nfunc f() {\n", "package a\n/* open",
                          "package a\nfunc f() { ) }\n"}) {
    EXPECT_FALSE(GoFile::Parse(bad).ok()) << bad;
  }
  // Brackets inside a raw string, a line comment, a block comment and a rune literal are not
  // counted as brackets, so this file parses.
  EXPECT_TRUE(GoFile::Parse("package a\nvar s = `a\nb` // }\n/* { */\nvar r = '}'\n").ok());
}

// Both a function and a method are named Routers; the later declaration, the method, is the one
// returned. Other's parameter type also begins with "func" and must not hide the declaration.
TEST(GoSourceTest, FindFunctionAnswersTheLastDeclaration) {
  auto f = GoFile::Parse(
      "package a\n"
      "func Routers() int { return 1 }\n"
      "type T struct{}\n"
      "func (t T) Routers() (x int, err error) { return 2, nil }\n"
      "func Other(cb func(int) error) {}\n");
  ASSERT_TRUE(f.ok());
  auto fn = FindFunction(*f, "Routers");
  ASSERT_TRUE(fn.has_value());
  // The body text runs from the start of the opening-brace token to the end of the closing-brace
  // token, braces included.
  auto body = f->Text().substr(f->Tok(fn->body.open).begin, f->Tok(fn->body.close).end - f->Tok(fn->body.open).begin);
  EXPECT_EQ(body, "{ return 2, nil }");
  EXPECT_TRUE(FindFunction(*f, "Other").has_value());
  EXPECT_FALSE(FindFunction(*f, "Missing").has_value());
}

// Separators are merged, empty parts are dropped, "." and ".." are resolved, and a ".." that
// climbs past a relative start is kept.
TEST(GoSourceTest, JoinPathCleans) {
  EXPECT_EQ(JoinPath({"/r", "server", "initialize", "gorm.go"}), "/r/server/initialize/gorm.go");
  EXPECT_EQ(JoinPath({"/r/", "/server/", "", "./x/../y"}), "/r/server/y");
  EXPECT_EQ(JoinPath({"a", "..", ".."}), "..");
}

TEST_F(AstTest, RegisterTablesInsertIdempotentAndUndoRestoresTheBytes) {
  std::string path = Fixture("gorm.go");
  std::string original = Read(path);
  ASSERT_TRUE(AddRegisterTablesAst(path, "RegisterTables", "demo", "", "Book").ok());
  std::string once = Read(path);
  // The new import goes after the last entry of the existing import block, before the closing
  // parenthesis.
  EXPECT_NE(once.find("\t\"go.uber.org/zap\"\n\t\"server/model/demo\"\n)"), std::string::npos) << once;
  // The model is added as the last argument of the existing multi-line AutoMigrate call, with the
  // same indent and a trailing comma.
  EXPECT_NE(once.find("\t\texample.ExaFile{},\n\t\tdemo.Book{},\n\t)"), std::string::npos) << once;
  EXPECT_NE(once.find("// system tables"), std::string::npos);  // comments stay

  // Repeating the same edit leaves the file unchanged.
  ASSERT_TRUE(AddRegisterTablesAst(path, "RegisterTables", "demo", "", "Book").ok());
  EXPECT_EQ(Read(path), once);

  // A second entity of the same package joins the same call, one import.
  ASSERT_TRUE(AddRegisterTablesAst(path, "RegisterTables", "demo", "", "Shelf").ok());
  std::string twice = Read(path);
  EXPECT_NE(twice.find("\t\tdemo.Book{},\n\t\tdemo.Shelf{},\n\t)"), std::string::npos) << twice;

  // Rolling back the first keeps the import (the package is still used).
  ASSERT_TRUE(RollGormBackFile(path, "demo", "Book").ok());
  // The import stays because demo.Shelf still uses the package; after both undos the file matches
  // the fixture exactly.
  std::string after_first = Read(path);
  EXPECT_EQ(after_first.find("demo.Book"), std::string::npos);
  EXPECT_NE(after_first.find("\"server/model/demo\""), std::string::npos);
  ASSERT_TRUE(RollGormBackFile(path, "demo", "Shelf").ok());
  EXPECT_EQ(Read(path), original);
}

TEST_F(AstTest, RegisterTablesCallForms) {
  struct Case {
    std::string body, db, want;
  } cases[] = {
      {"\tdb := global.DB\n\tdb.AutoMigrate()\n", "", "\tdb := global.DB\n\tdb.AutoMigrate(demo.Book{})\n"},
      {"\tdb := global.DB\n\tdb.AutoMigrate(a.B{})\n", "", "\tdb := global.DB\n\tdb.AutoMigrate(a.B{}, demo.Book{})\n"},
      {"\tdb := global.DB\n\tx.db.AutoMigrate(a.B{})\n", "",
       "\tdb := global.DB\n\tx.db.AutoMigrate(a.B{})\n\tdb.AutoMigrate(demo.Book{})\n"},
      // A business database: its handle first, a call of its own last.
      {"\tdb := global.DB\n\tdb.AutoMigrate(a.B{})\n", "shop",
       "\tshop := global.GetGlobalDBByDBName(\"shop\")\n\tdb := global.DB\n\tdb.AutoMigrate(a.B{})\n"
       "\tshop.AutoMigrate(demo.Book{})\n"},
      // Already there (nested selector forms do not count).
      {"\tdb.AutoMigrate(demo.Book{})\n", "", "\tdb.AutoMigrate(demo.Book{})\n"},
  };
  for (const auto& c : cases) {
    fs::path p = dir_ / "g.go";
    Write(p, "package initialize\n\nimport (\n\t\"server/model/demo\"\n)\n\nfunc RegisterTables() {\n" + c.body + "}\n");
    ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", c.db, "Book").ok());
    EXPECT_EQ(Read(p), "package initialize\n\nimport (\n\t\"server/model/demo\"\n)\n\nfunc RegisterTables() {\n" +
                           c.want + "}\n")
        << c.body;
  }
  // A second entity of the business database joins its call.
  fs::path p = dir_ / "g.go";
  // This file has no import declaration, and the expected output shows that none is added.
  Write(p, "package initialize\n\nfunc RegisterTables() {\n\tdb.AutoMigrate()\n}\n");
  ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "shop", "Book").ok());
  ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "shop", "Shelf").ok());
  EXPECT_EQ(Read(p),
            "package initialize\n\nfunc RegisterTables() {\n\tshop := global.GetGlobalDBByDBName(\"shop\")\n"
            "\tdb.AutoMigrate()\n\tshop.AutoMigrate(demo.Book{}, demo.Shelf{})\n}\n");
  // Undo of a first argument keeps the other; the last takes out the
  // statement and the handle the forward edit made, byte for byte.
  ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Book").ok());
  EXPECT_NE(Read(p).find("shop.AutoMigrate(demo.Shelf{})"), std::string::npos);
  ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Shelf").ok());
  EXPECT_EQ(Read(p), "package initialize\n\nfunc RegisterTables() {\n\tdb.AutoMigrate()\n}\n");
  // A handle something else still uses stays; the call made for the
  // entity goes.
  Write(p, "package initialize\n\nfunc RegisterTables() {\n\tshop := global.GetGlobalDBByDBName(\"shop\")\n"
           "\tshop.Exec(\"x\")\n}\n");
  std::string before = Read(p);
  ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "shop", "Book").ok());
  EXPECT_NE(Read(p).find("\tshop.Exec(\"x\")\n\tshop.AutoMigrate(demo.Book{})\n"), std::string::npos) << Read(p);
  ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Book").ok());
  EXPECT_EQ(Read(p), before);
}

TEST_F(AstTest, RegisterTablesUndoOfAMigrationCallItMade) {
  // The main database with no migration call yet: the forward edit makes
  // the import and the call, the undo takes both out, byte for byte.
  const std::string bodies[] = {
      "\tdb := global.KVZ_DB\n",
      "\tdb := global.KVZ_DB\n\t// tables\n",
      "\tdb := global.KVZ_DB\n\tdb.Exec(\"x\")\n",
      "\tdb := global.KVZ_DB\n\tif true {\n\t\tdb.Exec(\"x\")\n\t}\n",
  };
  for (const auto& body : bodies) {
    fs::path p = dir_ / "g.go";
    const std::string original = "package initialize\n\nimport (\n\t\"server/global\"\n)\n\nfunc RegisterTables() {\n" +
                                 body + "}\n";
    Write(p, original);
    ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Book").ok()) << body;
    std::string once = Read(p);
    EXPECT_NE(once.find("db.AutoMigrate(demo.Book{})"), std::string::npos) << once;
    EXPECT_NE(once.find("\"server/model/demo\""), std::string::npos) << once;
    ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Book").ok()) << body;
    EXPECT_EQ(Read(p), original) << body;
    // Two entities, undone in either order, give the original too.
    ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Book").ok());
    ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Shelf").ok());
    ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Shelf").ok());
    ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Book").ok());
    EXPECT_EQ(Read(p), original) << body;
  }
  // Two import declarations (found by fuzzing): the import the forward
  // edit added to each goes from each.
  {
    fs::path p = dir_ / "g.go";
    const std::string original = "package initialize\n\nimport (\n\t\"os\"\n)\n\nimport (\n\t\"server/global\"\n)\n\n"
                                 "func RegisterTables() {\n\tdb := global.KVZ_DB\n\tos.Exit(0)\n}\n";
    Write(p, original);
    ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Book").ok());
    std::string once = Read(p);
    // Different first and last positions of the import path show that it was added to both import
    // declarations.
    ASSERT_NE(once.find("\"server/model/demo\""), once.rfind("\"server/model/demo\"")) << once;  // in both
    ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Book").ok());
    EXPECT_EQ(Read(p), original);
  }
  // An empty call that holds a comment (found by fuzzing: the undo took
  // the comment too) keeps it, in either statement form.
  for (const std::string call : {"\terr := db.AutoMigrate(\n\t\t// system tables\n\t)\n",
                                 "\tdb.AutoMigrate(\n\t\t// system tables\n\t)\n", "\tdb.AutoMigrate( /* none */ )\n"}) {
    fs::path p = dir_ / "g.go";
    const std::string original = "package initialize\n\nfunc RegisterTables() {\n\tdb := global.KVZ_DB\n" + call + "}\n";
    Write(p, original);
    ASSERT_TRUE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Book").ok()) << call;
    EXPECT_NE(Read(p).find("demo.Book{}"), std::string::npos) << Read(p);
    ASSERT_TRUE(RollGormBackFile(p.string(), "demo", "Book").ok()) << call;
    EXPECT_EQ(Read(p), original) << call;
  }
}

TEST_F(AstTest, FailuresLeaveTheFileAlone) {
  fs::path p = dir_ / "g.go";
  // The AutoMigrate parenthesis is never closed, so the parse fails before any edit is made.
  std::string broken = "package initialize\n\nfunc RegisterTables() {\n\tdb.AutoMigrate(\n}\n";
  Write(p, broken);
  EXPECT_FALSE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Book").ok());
  EXPECT_EQ(Read(p), broken);
  std::string no_func = "package initialize\n\nimport (\n\t\"os\"\n)\n\nfunc Other() {}\n";
  Write(p, no_func);
  EXPECT_FALSE(AddRegisterTablesAst(p.string(), "RegisterTables", "demo", "", "Book").ok());
  // No RegisterTables or Routers function exists, so both edits fail, even though the file parses.
  EXPECT_FALSE(AddRouterCode(p.string(), "Routers", "demo", "Book").ok());
  EXPECT_EQ(Read(p), no_func);
  // An empty package name is refused.
  EXPECT_FALSE(AddRouterCode(Fixture("router.go"), "Routers", "", "Book").ok());
  // Undo on a missing file fails and does not create it.
  EXPECT_FALSE(RollGormBackFile((dir_ / "missing.go").string(), "demo", "Book").ok());
  EXPECT_FALSE(fs::exists(dir_ / "missing.go"));
}

// A file whose brackets pair up but which is not well-formed source (what a
// name like "My-Book" spliced in leaves behind) is refused by every edit and
// every undo, and stays byte for byte as it was.
TEST_F(AstTest, SourceThatDoesNotParseIsNeverEdited) {
  const std::string broken =
      "package initialize\n\nimport (\n\t\"server/model/demo\"\n)\n\ntype ApiGroup struct {\n\tMy-BookApi\n}\n\n"
      "func RegisterTables() {\n\tdb.AutoMigrate(demo.Book{})\n}\n\nfunc Routers() {\n\tPrivateGroup := 1\n\t{\n"
      "\t\tdemoRouter := router.RouterGroupApp.Demo\n\t\tdemoRouter.InitBookRouter(PrivateGroup)\n\t}\n\treturn\n}\n";
  fs::path p = dir_ / "broken.go";
  const std::string path = p.string();
  // Each lambda captures path by reference; the file is written again before each call, so no
  // result depends on an earlier one.
  const std::pair<const char*, std::function<kvz::Status()>> edits[] = {
      {"ImportForAutoEnter", [&] { return ImportForAutoEnter(path, "ApiGroup", "ShelfApi"); }},
      {"ImportReference", [&] { return ImportReference(path, "server/x", "X", "x", "ApiGroup"); }},
      {"AddRegisterTablesAst", [&] { return AddRegisterTablesAst(path, "RegisterTables", "demo", "", "Shelf"); }},
      {"AddRouterCode", [&] { return AddRouterCode(path, "Routers", "demo", "Shelf"); }},
      {"RollGormBackFile", [&] { return RollGormBackFile(path, "demo", "Book"); }},
      {"RollRouterBackFile", [&] { return RollRouterBackFile(path, "demo", "Book"); }},
  };
  for (const auto& [name, edit] : edits) {
    Write(p, broken);
    auto st = edit();
    ASSERT_FALSE(st.ok()) << name;
    EXPECT_NE(st.error().text().find("line 8: syntax error"), std::string::npos) << name << ": " << st.error().text();
    EXPECT_EQ(Read(p), broken) << name;
  }
}

TEST_F(AstTest, RouterCodeInsertIdempotentAndUndo) {
  std::string path = Fixture("router.go");
  std::string original = Read(path);
  ASSERT_TRUE(AddRouterCode(path, "Routers", "demo", "Book").ok());
  std::string once = Read(path);
  // The new block goes before the last two statements of Routers, the log call and the return.
  const std::string block =
      "\t{\n\t\tdemoRouter := router.RouterGroupApp.Demo\n\t\tdemoRouter.InitBookRouter(PrivateGroup)\n\t}\n"
      "\tglobal.KVZ_LOG.Info(\"router register success\")\n\treturn Router\n}";
  EXPECT_NE(once.find(block), std::string::npos) << once;
  ASSERT_TRUE(AddRouterCode(path, "Routers", "demo", "Book").ok());
  EXPECT_EQ(Read(path), once);

  // A second model of the same package adds its Init call at the end of the existing demo block
  // instead of making a new block.
  ASSERT_TRUE(AddRouterCode(path, "Routers", "demo", "Shelf").ok());
  std::string twice = Read(path);
  EXPECT_NE(twice.find("\t\tdemoRouter.InitBookRouter(PrivateGroup)\n\t\tdemoRouter.InitShelfRouter(PrivateGroup)\n\t}"),
            std::string::npos)
      << twice;

  // The first entity's undo keeps the block with the other's call.
  ASSERT_TRUE(RollRouterBackFile(path, "demo", "Book").ok());
  EXPECT_EQ(Read(path), [&] {
    std::string s = twice;
    // The 42 characters are the newline, two tabs, and "demoRouter.InitBookRouter(PrivateGroup)":
    // 1 + 2 + 10 + 15 + 14.
    s.erase(s.find("\n\t\tdemoRouter.InitBookRouter(PrivateGroup)"), 42);
    return s;
  }());
  // An absent call removes nothing.
  std::string before = Read(path);
  ASSERT_TRUE(RollRouterBackFile(path, "demo", "Book").ok());
  EXPECT_EQ(Read(path), before);
  // The last one takes out the block the forward edit made: the file reads
  // as it did before.
  ASSERT_TRUE(RollRouterBackFile(path, "demo", "Shelf").ok());
  EXPECT_EQ(Read(path), original);
}

TEST_F(AstTest, RouterCodeShortBodies) {
  fs::path p = dir_ / "r.go";
  Write(p, "package initialize\n\nfunc Routers() *gin.Engine {\n\tRouter := gin.New()\n\treturn Router\n}\n");
  // With only two statements, "before the last two" puts the block first in the body.
  ASSERT_TRUE(AddRouterCode(p.string(), "Routers", "demo", "Book").ok());
  EXPECT_EQ(Read(p),
            "package initialize\n\nfunc Routers() *gin.Engine {\n\t{\n\t\tdemoRouter := router.RouterGroupApp.Demo\n"
            "\t\tdemoRouter.InitBookRouter(PrivateGroup)\n\t}\n\tRouter := gin.New()\n\treturn Router\n}\n");
  std::string one = "package initialize\n\nfunc Routers() *gin.Engine {\n\treturn nil\n}\n";
  Write(p, one);
  // A body with a single statement has no place for the block, so the edit fails and the file is
  // left as it was.
  EXPECT_FALSE(AddRouterCode(p.string(), "Routers", "demo", "Book").ok());
  EXPECT_EQ(Read(p), one);
}

TEST_F(AstTest, ImportForAutoEnterAddsTheEmbeddedFieldOnce) {
  std::string path = Fixture("enter_package.go");
  std::string original = Read(path);
  // Already embedded: nothing changes.
  ASSERT_TRUE(ImportForAutoEnter(path, "ApiGroup", "CustomerApi").ok());
  EXPECT_EQ(Read(path), original);
  // Pointer and qualified fields do not count as the identifier.
  for (const char* name : {"ServiceApi", "ExaApi"}) {
    ASSERT_TRUE(ImportForAutoEnter(path, "ApiGroup", name).ok());
  }
  // The second ExaApi call is a no-op because ExaApi is now a plain embedded field.
  ASSERT_TRUE(ImportForAutoEnter(path, "ApiGroup", "ExaApi").ok());
  std::string got = Read(path);
  // New fields are appended in call order after the qualified field service.ExaApi.
  EXPECT_NE(got.find("\tservice.ExaApi\n\tServiceApi\n\tExaApi\n}"), std::string::npos) << got;
  // Another record's name is left alone.
  ASSERT_TRUE(ImportForAutoEnter(path, "Missing", "X").ok());
  EXPECT_EQ(Read(path), got);
  EXPECT_NE(got.find("type Options struct {\n\tName string\n}"), std::string::npos);

  fs::path p = dir_ / "empty.go";
  Write(p, "package a\n\ntype RouterGroup struct{}\n");
  ASSERT_TRUE(ImportForAutoEnter(p.string(), "RouterGroup", "BookRouter").ok());
  // An empty struct{} gets the field on its own line, indented by a tab, with the closing brace on
  // the next line.
  EXPECT_EQ(Read(p), "package a\n\ntype RouterGroup struct{\n\tBookRouter\n}\n");
  EXPECT_FALSE(ImportForAutoEnter((dir_ / "nope.go").string(), "A", "B").ok());
}

TEST_F(AstTest, ImportReferenceRegistersAPackage) {
  std::string path = Fixture("enter_service.go");
  // The import path is trimmed of surrounding spaces. The import lands before example and system
  // in the block, and the field column of the record is aligned across all its fields.
  ASSERT_TRUE(ImportReference(path, " server/service/demo ", "DemoServiceGroup", "demo", "ServiceGroup").ok());
  std::string got = Read(path);
  EXPECT_EQ(got,
            "package service\n\nimport (\n\t\"server/service/demo\"\n\t\"server/service/example\"\n"
            "\t\"server/service/system\"\n)\n\n// ServiceGroup holds every package's services.\n"
            "type ServiceGroup struct {\n\tSystemServiceGroup  system.ServiceGroup\n"
            "\tExampleServiceGroup example.ServiceGroup\n\tDemoServiceGroup    demo.ServiceGroup\n}\n\n"
            "var ServiceGroupApp = new(ServiceGroup)\n");
  // The same registration again leaves the file unchanged.
  ASSERT_TRUE(ImportReference(path, "server/service/demo", "DemoServiceGroup", "demo", "ServiceGroup").ok());
  EXPECT_EQ(Read(path), got);

  // A longer name realigns the run; every record named with "Group" gets it.
  fs::path p = dir_ / "enter.go";
  Write(p,
        "package router\n\nimport \"server/router/system\"\n\ntype RouterGroup struct {\n\tSystem system.RouterGroup\n}\n\n"
        "type OtherGroup struct {\n}\n\ntype Plain struct {\n}\n\nfunc Routers() {\n\ta := 1\n\tb := 2\n}\n");
  // The single-line import becomes a parenthesized block. System is padded to the width of
  // Warehouse, OtherGroup gets the field while Plain does not, and the router variable becomes the
  // second statement of Routers.
  ASSERT_TRUE(ImportReference(p.string(), "server/router/warehouse", "Warehouse", "wareHouse", "RouterGroup").ok());
  EXPECT_EQ(Read(p),
            "package router\n\nimport (\n\t\"server/router/system\"\n\t\"server/router/warehouse\"\n)\n\n"
            "type RouterGroup struct {\n\tSystem    system.RouterGroup\n\tWarehouse wareHouse.RouterGroup\n}\n\n"
            "type OtherGroup struct {\n\tWarehouse wareHouse.RouterGroup\n}\n\ntype Plain struct {\n}\n\n"
            "func Routers() {\n\ta := 1\n\twareHouseRouter := router.RouterGroupApp.Warehouse\n\tb := 2\n}\n");
}
