#include "utils/casbin/key_match.h"

#include <gtest/gtest.h>

#include <string>

namespace kvz::utils::casbin {
namespace {

struct Case {
  const char* pattern;
  std::string path;
  bool match;
};

TEST(KeyMatch2, Table) {
  const Case cases[] = {
      {"/api/getApiList", "/api/getApiList", true},
      {"/api/getApiList", "/api/getApiList/", false},
      {"/api/getApiList", "/api/getApiLis", false},
      {"/api/getApiList", "/x/api/getApiList", false},
      {"/user/*", "/user/", true},
      {"/user/*", "/user/a", true},
      {"/user/*", "/user/a/b", true},
      {"/user/*", "/user", false},
      {"/user/*", "/users/a", false},
      {"/user/:id", "/user/7", true},
      {"/user/:id", "/user/", false},
      {"/user/:id", "/user/7/x", false},
      {"/user/:id/info", "/user/7/info", true},
      {"/user/:id/info", "/user//info", false},
      {"/:a/:b", "/x/y", true},
      // The rest of a pattern is a regular expression: "." is any character.
      {"/api/get.pi", "/api/getApi", true},
      {"/api/get.pi", "/api/get.pi", true},
      {"/a+", "/aaa", true},
      {"/(a|b)/c", "/b/c", true},
      // Anchored at both ends, alternation included.
      {"/a|/b", "/b", true},
      {"/a|/b", "/xb", false},
      {"/a|/b", "/a/b", false},
      {"/v[0-9]/x", "/v1/x", true},
      {"/v[0-9]/x", "/va/x", false},
      // Patterns that do not compile never match (and never throw).
      {"/bad(", "/bad(", false},
      {"/bad[", "/bad[", false},
      {"/x)", "/x)", false},
      // Non-ASCII literal text.
      {"/文件/*", "/文件/a", true},
      {"", "", true},
      {"", "/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyMatch2(c.path, c.pattern), c.match) << "pattern " << c.pattern << " path " << c.path;
  }
}

TEST(KeyMatch2, PatternToRegex) {
  EXPECT_EQ(PatternToRegex("/user/*"), "/user/.*");
  EXPECT_EQ(PatternToRegex("/user/:id"), "/user/[^/]+");
  EXPECT_EQ(PatternToRegex("/a/:x/b/*"), "/a/[^/]+/b/.*");
  EXPECT_EQ(PatternToRegex("/a:"), "/a:");
}

TEST(KeyMatch2, InvalidPatternIsMarked) {
  EXPECT_FALSE(PathPattern("/bad(").Valid());
  EXPECT_TRUE(PathPattern("/good/*").Valid());
  EXPECT_TRUE(PathPattern("/plain").Valid());
}

TEST(KeyMatch2, HugeAndOddPathsAreSafe) {
  // A path of a megabyte (the header limit) matches in linear time without
  // exhausting the stack; bytes that are not UTF-8 do not break matching.
  std::string big = "/user/" + std::string(1 << 20, 'a');
  EXPECT_TRUE(KeyMatch2(big, "/user/*"));
  EXPECT_TRUE(KeyMatch2(big, "/user/:id"));
  EXPECT_FALSE(KeyMatch2(big + "/", "/user/:id"));
  EXPECT_FALSE(KeyMatch2(big, "/(a*)*b"));
  std::string odd = std::string("/user/\xff\xfe", 8);
  EXPECT_TRUE(KeyMatch2(odd, "/user/*"));
  EXPECT_FALSE(KeyMatch2(odd, "/other/*"));
  EXPECT_TRUE(KeyMatch2(std::string("/user/\xff", 7), "/user/:id"));
  EXPECT_TRUE(KeyMatch2(std::string("/a\xff" "b", 4), "/a.b"));
}

}  // namespace
}  // namespace kvz::utils::casbin
