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
