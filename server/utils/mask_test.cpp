#include "utils/mask.h"

#include <gtest/gtest.h>

using kvz::utils::MaskSecrets;

TEST(MaskSecrets, Table) {
  struct Case { const char* in; const char* out; };
  Case cases[] = {
      {R"({"username":"a","password":"p"})", R"({"username":"a","password":"******"})"},
      {R"({"newPassword":"x","Password":"y"})", R"({"newPassword":"******","Password":"******"})"},
      {R"({"cfg":{"jwt":{"signing-key":"k","issuer":"i"}},"list":[{"secretId":"s"},{"SK":"v"}]})",
       R"({"cfg":{"jwt":{"signing-key":"******","issuer":"i"}},"list":[{"secretId":"******"},{"SK":"******"}]})"},
      {R"({"keyword":"k","skip":1,"monkey":{"a":1}})", R"({"keyword":"k","skip":1,"monkey":"******"})"},
      {R"({"ok":true})", R"({"ok":true})"},
      {"not json password=1", "not json password=1"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

TEST(MaskSecrets, UnchangedBodyKeepsItsBytes) {
  // No secret: the text stays as sent, spacing included.
  EXPECT_EQ(MaskSecrets("{ \"a\" : 1 }"), "{ \"a\" : 1 }");
}

TEST(MaskSecrets, AnyNestingEndsWithoutExhaustingTheStack) {
  // Deep enough to overflow any recursive walk, on any thread.
  const size_t n = 1'000'000;
  std::string deep = std::string(n, '[') + std::string(n, ']');
  EXPECT_EQ(MaskSecrets(deep), deep);  // no secret: kept as sent
  std::string secret = std::string(n, '[') + R"({"password":"p"})" + std::string(n, ']');
  EXPECT_EQ(MaskSecrets(secret), "******");  // too deep to write out: masked whole
  std::string cut = std::string(n, '[') + R"({"password":"p"})";
  EXPECT_EQ(MaskSecrets(cut), cut);  // not JSON: not a record of anything

  // Within the bound the secret goes and the rest stays.
  std::string ok = std::string(kvz::utils::kMaskMaxDepth - 1, '[') + R"({"password":"p","a":1})" +
                   std::string(kvz::utils::kMaskMaxDepth - 1, ']');
  std::string want = std::string(kvz::utils::kMaskMaxDepth - 1, '[') + R"({"password":"******","a":1})" +
                     std::string(kvz::utils::kMaskMaxDepth - 1, ']');
  EXPECT_EQ(MaskSecrets(ok), want);
}
